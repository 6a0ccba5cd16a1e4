// Page API of launch.js (after lanthorn.js): lanthorn.launchScreen, and the
// page's own handleOpenURL that the host calls with an opened URL.

declare namespace Lanthorn.LaunchScreen {
  interface Api {
    /** Fades the launch view in (FadeSplashScreenDuration, at least 250 ms). */
    show(): void;
    /** Fades the launch view out. */
    hide(): void;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly launchScreen: Lanthorn.LaunchScreen.Api;
  }

  interface Services {
    LaunchScreen: {
      show: Call<[], void>;
      hide: Call<[], void>;
    };
  }
}

/**
 * Defined by the page: called after deviceready with the URL the application
 * was opened with (the text exactly as given, possibly not a well-formed URL).
 * Only the latest URL that arrived before the page loaded is delivered.
 */
declare function handleOpenURL(url: string): void;
