// Page API of js/plugins/filetransfer.js (load after lanthorn.js): lanthorn.fileTransfer.

declare namespace Lanthorn.FileTransfer {
  /**
   * What a transfer rejects with. Its enumerable keys are the host's, in this order
   * (absent fields left out): code, source, target, http_status, body. The message is one
   * short line ("file transfer: connection error (HTTP 404): Not Found"); `detail` holds
   * the host's record.
   */
  interface FileTransferError extends Lanthorn.LanthornError {
    name: 'FileTransferError';
    /**
     * 1 the local file cannot be read or written (or a download answered 404), 2 a URL or
     * target that is refused, 3 a failed connection or a status outside 200-299, 4 aborted,
     * 5 a download answered 304; null when the host sent no transfer record (the service
     * missing: its text is the message).
     */
    code: 1 | 2 | 3 | 4 | 5 | null;
    source?: string;
    target?: string;
    /** The response's status; 0 when none arrived. */
    http_status?: number;
    /** The response body as text, or what went wrong with the local file. */
    body?: string;
  }

  interface FileTransferErrorConstructor {
    new (code: number | null, source?: string | null, target?: string | null, httpStatus?: number, body?: string,
      context?: { action?: string; detail?: unknown; message?: string }): FileTransferError;
    readonly prototype: FileTransferError;
    /** The error for what the host sent: a transfer record, or anything else. */
    from(detail: unknown, context?: { action?: string }): FileTransferError;
    readonly FILE_NOT_FOUND_ERR: 1;
    readonly INVALID_URL_ERR: 2;
    readonly CONNECTION_ERR: 3;
    readonly ABORT_ERR: 4;
    readonly NOT_MODIFIED_ERR: 5;
  }

  interface Progress {
    lengthComputable: boolean;
    loaded: number;
    /** -1 when unknown. */
    total: number;
  }

  type HeaderValue = string | number | null | Array<string | number>;

  interface Options {
    headers?: Record<string, HeaderValue>;
    /** Accept any server certificate for this transfer (and its size probe) only. */
    trustAllHosts?: boolean;
    /** Chosen by the API when left out; pass one to abort from elsewhere. */
    id?: string | number;
    /** At most about 20 a second; the last one before success reports the whole length. */
    onprogress?: (progress: Progress) => void;
  }

  interface UploadOptions extends Options {
    /** Default "file". */
    fileKey?: string;
    /** Default "image.jpg". */
    fileName?: string;
    /** Default "image/jpeg". */
    mimeType?: string;
    /** Form fields sent before the file; "__cookie" is sent as the only Cookie header instead. */
    params?: Record<string, string | number | null>;
    /** Default "POST". */
    httpMethod?: string;
    /** Bodies always stream with their length; kept for compatibility. */
    chunkedMode?: boolean;
  }

  interface UploadResult {
    response: string;
    /** Present when the response has a body. */
    headers?: Record<string, string>;
    bytesSent: number;
    responseCode: number;
  }

  interface Entry {
    isFile: boolean;
    isDirectory: boolean;
    name: string;
    fullPath: string;
    filesystemName?: string;
    nativeURL: string;
  }

  /** Rejects with a FileTransferError. */
  interface TransferPromise<T> extends Promise<T> {
    readonly id: string | number;
    /** The transfer then rejects with code 4 (unless it has already finished). */
    abort(): void;
  }

  interface Api {
    /**
     * source: an absolute path, "file://" or "ltnfile:" URL inside the application's file systems,
     * or a data URL with Base64 content. Multipart unless `headers` names a Content-Type.
     */
    upload(source: string, url: string, options?: UploadOptions): TransferPromise<UploadResult>;
    /** url: http or https; target: inside a writable file system. */
    download(url: string, target: string, options?: Options): TransferPromise<Entry>;
    abort(id: string | number): void;
    FileTransferError: FileTransferErrorConstructor;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    fileTransfer: FileTransfer.Api;
  }

  /**
   * Failures: a FileTransferError record. A transfer sends progress results first, so
   * execPromise settles on the first progress; lanthorn.fileTransfer reads them all.
   */
  interface Services {
    FileTransfer: {
      upload: Call<[source: string, url: string, fileKey: string | null, fileName: string | null, mimeType: string | null,
        params: Record<string, string | number | null> | null, trustAllHosts: boolean, chunkedMode: boolean,
        headers: Record<string, FileTransfer.HeaderValue> | null, id: string | number, httpMethod: string | null],
        FileTransfer.Progress | FileTransfer.UploadResult>;
      download: Call<[url: string, target: string, trustAllHosts: boolean, id: string | number,
        headers: Record<string, FileTransfer.HeaderValue> | null], FileTransfer.Progress | FileTransfer.Entry>;
      /** Answers nothing: call it with exec(null, null, ...). */
      abort: Call<[id: string | number], never>;
    };
  }
}
