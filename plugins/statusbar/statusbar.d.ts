// Page API of statusbar.js (after lanthorn.js): lanthorn.statusBar, also
// window.StatusBar. A click on the bar fires 'statusTap' on window.

declare namespace Lanthorn.StatusBar {
  interface Api {
    /** Follows the host: false after hide(), true after show(). */
    readonly isVisible: boolean;
    /** true: the page extends under the bar; false: it starts below it, over a coloured strip. */
    overlaysWebView(overlays: boolean): void;
    /** Dark text. */
    styleDefault(): void;
    /** Light text (the three names do the same). */
    styleLightContent(): void;
    styleBlackTranslucent(): void;
    styleBlackOpaque(): void;
    /** black, darkGray, lightGray, white, gray, red, green, blue, cyan, yellow, magenta, orange, purple, brown, clear. */
    backgroundColorByName(name: string): void;
    /** "#RRGGBB" (shorter texts are ignored; of longer ones the last six digits count). */
    backgroundColorByHexString(hex: string): void;
    hide(): void;
    show(): void;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly statusBar: Lanthorn.StatusBar.Api;
  }

  interface Services {
    StatusBar: {
      _ready: Call<[], boolean | { type: 'tap' }>;
      overlaysWebView: Call<[0 | 1], void>;
      styleDefault: Call<[], void>;
      styleLightContent: Call<[], void>;
      styleBlackTranslucent: Call<[], void>;
      styleBlackOpaque: Call<[], void>;
      backgroundColorByName: Call<[string], void>;
      backgroundColorByHexString: Call<[string], void>;
      hide: Call<[], void>;
      show: Call<[], void>;
    };
  }
}

interface Window {
  StatusBar: Lanthorn.StatusBar.Api;
}
