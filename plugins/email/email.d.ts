// Page API of email.js (after lanthorn.js): lanthorn.email.

declare namespace Lanthorn.Email {
  interface Draft {
    /** "mailto" (or any text starting so) for the desktop's mail program; otherwise another app's URL scheme. */
    app?: string;
    to?: string[];
    cc?: string[];
    bcc?: string[];
    subject?: string;
    body?: string;
    /** The body is HTML (kept in the draft file; xdg-email passes text only). */
    isHtml?: boolean;
    /** The preferred sender (kept in the draft file). */
    from?: string;
    /**
     * "file:///abs/path" or "/abs/path" inside the application's folders, "file://rel/path" in www/,
     * "res://name" (res/name.png of the application folder), "base64:NAME//DATA".
     */
    attachments?: string[];
  }

  /** Every promise rejects with a Lanthorn.LanthornError (the host's value on `detail`). */
  interface Api {
    isAvailable(): Promise<boolean>;
    hasClient(scheme?: string): Promise<boolean>;
    /** Resolves once the draft has been handed over (never says whether it was sent). */
    open(draft: Draft): Promise<void>;
    base64Attachment(name: string, data: string | ArrayBuffer | ArrayBufferView): string;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly email: Lanthorn.Email.Api;
  }

  interface Services {
    EmailComposer: {
      account: Call<[], boolean>;
      client: Call<[scheme?: string], boolean>;
      open: Call<[draft: Email.Draft], null>;
    };
  }
}
