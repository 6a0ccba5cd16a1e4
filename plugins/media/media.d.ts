// Page API of media.js (after lanthorn.js): lanthorn.media.

declare namespace Lanthorn.Media {
  interface Options {
    /** Close the player and resolve with true at the end (default true). */
    shouldAutoClose?: boolean;
    /** Show the control bar (default true). */
    controls?: boolean;
    /** Audio: "#RRGGBB" or a colour name ("red", "darkGray", "clear"...); black by default. */
    bgColor?: string;
    /** Audio: an image under the controls: http(s), data:, "www/…", file:// or a path in the app's folders. */
    bgImage?: string;
    /** Audio: how the image fills the screen; centred at its own size otherwise. */
    bgImageScale?: 'stretch' | 'fit' | 'aspectStretch' | 'center';
    /** Accepted and ignored on the desktop (logged once). */
    orientation?: 'landscape' | 'portrait' | 'default';
    /** Accepted and ignored on the desktop (logged once). */
    initFullscreen?: boolean;
  }

  /**
   * Urls: http(s) (HLS .m3u8 included), "www/…" or relative paths in the web
   * folder, absolute paths and file:// URLs in the app's folders, and the page's own "/_app_file_/…" URLs.
   * A play rejects with a Lanthorn.LanthornError whose message is the player's text.
   */
  interface Api {
    /** Resolves true at the end, false when the user closed the player. */
    playVideo(url: string, options?: Options): Promise<boolean>;
    playAudio(url: string, options?: Options): Promise<boolean>;
    /** Pauses; the answer of the current player comes here from now on. */
    stopAudio(): Promise<boolean>;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly media: Lanthorn.Media.Api;
  }

  interface Services {
    StreamingMedia: {
      playVideo: Call<[url: string, options?: Media.Options], boolean>;
      playAudio: Call<[url: string, options?: Media.Options], boolean>;
      stopAudio: Call<[], boolean>;
    };
  }
}
