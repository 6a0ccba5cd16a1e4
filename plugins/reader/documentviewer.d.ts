// Page API of documentviewer.js (after lanthorn.js): lanthorn.documentViewer.

declare namespace Lanthorn.DocumentViewer {
  /** Each option is off when absent; a boolean is true for true or a non-zero number. */
  interface Options {
    /** The page to open (1-based); 0 or less opens the remembered page. */
    page?: number;
    /** The toolbar's title; the file name without its extension by default. */
    title?: string;
    autoClose?: { onPause?: boolean | number };
    documentView?: { closeLabel?: string };
    navigationView?: { closeLabel?: string };
    bookmarks?: { enabled?: boolean | number };
    email?: { enabled?: boolean | number };
    print?: { enabled?: boolean | number };
    openWith?: { enabled?: boolean | number };
    /** On by itself when the document has an outline. */
    outline?: { enabled?: boolean | number };
    [other: string]: unknown;
  }

  /** A GLib (PCRE) regular expression matched anywhere in the link text. */
  interface LinkHandler {
    pattern: string;
    /** Close the reader after reporting the link. */
    close?: boolean | number;
  }

  interface LinkEvent {
    linkPattern: string;
    /** An absolute URL, or the target page's number in decimal. */
    link: string;
  }

  interface Handlers {
    onShow?(): void;
    onLink?(event: LinkEvent): void;
    onClose?(): void;
    /** {code: 1}: no url; {code: 2}: no such file; null: the file is no PDF that opens. */
    onError?(error: { code: 1 | 2 } | null): void;
  }

  interface Api {
    readonly PDF: 'application/pdf';
    getSupportInfo(): Promise<{ supported: ['application/pdf'] }>;
    /**
     * The url: an absolute path, a file: URL, or a URL relative to the page
     * (a file of the web folder, or /_app_file_/<path> in the app's data folders).
     */
    canViewDocument(url: string, contentType?: string): Promise<boolean>;
    viewDocument(url: string, options?: Options, handlers?: Handlers, linkHandlers?: LinkHandler[]): void;
    close(): Promise<{ status: 1 }>;
    appPaused(): Promise<{ status: 1 }>;
    appResumed(): Promise<{ status: 1 }>;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly documentViewer: Lanthorn.DocumentViewer.Api;
  }

  interface Services {
    DocumentViewer: {
      getSupportInfo: Call<[], { supported: string[] }>;
      canViewDocument: Call<[{ url: string; contentType: string }], { status: 0 | 1 }>;
      viewDocument: Call<[{ url: string; options?: DocumentViewer.Options; linkHandlers?: DocumentViewer.LinkHandler[] }],
        { status: 0 | 1 | 2; linkPattern?: string; link?: string } | null>;
      close: Call<[], { status: 1 }>;
      appPaused: Call<[], { status: 1 }>;
      appResumed: Call<[], { status: 1 }>;
    };
  }
}
