// Page API of inappbrowser.js (after lanthorn.js): lanthorn.inAppBrowser and
// lanthorn.safariViewController.

declare namespace Lanthorn.InAppBrowser {
  type EventType = 'loadstart' | 'loadstop' | 'loaderror' | 'beforeload' | 'message' | 'exit';

  interface Event {
    type: EventType;
    /** loadstart, loadstop, loaderror, beforeload: the page's address. */
    url?: string;
    /** loaderror: the engine's error code (a GLib error code); "-1" for beforeload=post. */
    code?: number | '-1';
    /** loaderror: the error's description. */
    message?: string;
    /** message: what the page posted with webkit.messageHandlers.lanthorn_iab.postMessage(JSON text), parsed. */
    data?: unknown;
  }

  interface Ref {
    addEventListener(type: EventType, listener: (event: Event) => void): void;
    removeEventListener(type: EventType, listener: (event: Event) => void): void;
    /** Resolves with [the script's value] for code, [] once a file has loaded. */
    executeScript(details: { code: string } | { file: string }, callback?: (result: unknown[]) => void): Promise<unknown[]>;
    /** Resolves with [] once the style is in the page. */
    insertCSS(details: { code: string } | { file: string }, callback?: (result: []) => void): Promise<[]>;
    show(): void;
    /** Takes the window off the screen; the page goes on loading. */
    hide(): void;
    /** Closes the window; "exit" follows. */
    close(): void;
    /** With beforeload=yes|get: lets the held navigation to `url` go on. */
    _loadAfterBeforeload(url: string): void;
  }

  interface Api {
    /**
     * target "_self" (this web view, under its navigation rules), "_system" (the desktop's handler),
     * anything else the browser window. options: "key=value,..." e.g. "location=no,toolbarposition=top,hidden=yes".
     */
    open(url: string, target?: string, options?: string): Ref;
  }
}

declare namespace Lanthorn.SafariViewController {
  interface ShowOptions {
    /** http or https only. */
    url: string;
    hidden?: boolean;
    animated?: boolean;
    transition?: 'curl' | 'fade' | 'flip' | string;
    /** Accepted; there is no reader mode. */
    enterReaderModeIfAvailable?: boolean;
    tintColor?: string;
    controlTintColor?: string;
    barColor?: string;
  }
  interface Event {
    event: 'opened' | 'loaded' | 'closed';
  }
  interface Api {
    isAvailable(): Promise<boolean>;
    /** Resolves on "opened"; rejects with "url can't be empty", "url must start with http or https" or "bad url". */
    show(options: ShowOptions, onEvent?: (event: Event) => void): Promise<Event>;
    /** Closes the view without a "closed" event. */
    hide(): Promise<null>;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly inAppBrowser: Lanthorn.InAppBrowser.Api;
    readonly safariViewController: Lanthorn.SafariViewController.Api;
  }

  interface Services {
    InAppBrowser: {
      open: Call<[url: string, target?: string, options?: string], InAppBrowser.Event | null>;
      close: Call<[], null>;
      show: Call<[], null>;
      hide: Call<[], null>;
      loadAfterBeforeload: Call<[url: string], null>;
      injectScriptCode: Call<[code: string], unknown[]>;
      injectScriptFile: Call<[url: string], []>;
      injectStyleCode: Call<[css: string], []>;
      injectStyleFile: Call<[url: string], []>;
    };
    SafariViewController: {
      isAvailable: Call<[], boolean>;
      show: Call<[options: SafariViewController.ShowOptions], SafariViewController.Event>;
      hide: Call<[], null>;
    };
  }
}
