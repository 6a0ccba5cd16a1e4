// Page API of js/plugins/http.js (load after lanthorn.js): lanthorn.http.

declare namespace Lanthorn.Http {
  type ResponseType = 'text' | 'json' | 'arraybuffer' | 'blob';
  type Serializer = 'urlencoded' | 'json' | 'utf8' | 'raw' | 'multipart';
  type Method = 'get' | 'delete' | 'head' | 'options' | 'post' | 'put' | 'patch';

  interface Part {
    name: string;
    /** Text is sent as UTF-8. */
    value: string | ArrayBuffer | ArrayBufferView | Blob;
    /** Present: a file part with this file name and `type`. */
    fileName?: string | null;
    type?: string;
  }

  interface Options {
    headers?: Record<string, string | number | boolean | null | undefined>;
    /** Idle time-out in seconds (default 60). */
    timeout?: number;
    /** Default true. */
    followRedirect?: boolean;
    /** Default 'text'. 'json' parses the text; 'arraybuffer'/'blob' give the raw bytes. */
    responseType?: ResponseType;
    /** Default 'urlencoded'. */
    serializer?: Serializer;
    /** Chosen by the API when left out; pass one to abort from elsewhere. */
    requestId?: number;
  }

  interface RequestOptions extends Options {
    method?: Method;
    /**
     * urlencoded: object; json: object or array; utf8: string (or { text });
     * raw: ArrayBuffer, view, Blob or string; multipart: FormData or Part[].
     */
    data?: unknown;
  }

  interface Response<T = any> {
    status: number;
    url: string;
    /** Lower-cased names. */
    headers: Record<string, string>;
    /** Absent for HEAD. */
    data?: T;
  }

  /**
   * What a failed request rejects with. Negative statuses: -1 other or a bad
   * request, -2 TLS or certificate, -3 host not found, -4 timed out,
   * -5 unsupported URL (only http and https), -6 offline, -8 aborted.
   */
  interface ErrorResponse {
    status: number;
    url?: string;
    headers?: Record<string, string>;
    /** The error body as text, the charset failure, or the transport error. */
    error?: string;
  }

  interface DownloadResponse {
    status: number;
    url: string;
    headers: Record<string, string>;
    /** The written file's entry record, when the "File" service is mapped. */
    file?: { isFile: boolean; isDirectory: boolean; fullPath: string; name: string; filesystemName: string; nativeURL: string };
  }

  interface RequestPromise<T = any> extends Promise<Response<T>> {
    readonly requestId: number;
    abort(): Promise<{ aborted: boolean }>;
  }

  type Success = (response: Response) => void;
  type Failure = (error: ErrorResponse | Error) => void;

  interface Api {
    sendRequest<T = any>(url: string, options?: RequestOptions, success?: Success, failure?: Failure): RequestPromise<T>;
    get<T = any>(url: string, options?: Options, success?: Success, failure?: Failure): RequestPromise<T>;
    delete<T = any>(url: string, options?: Options, success?: Success, failure?: Failure): RequestPromise<T>;
    head(url: string, options?: Options, success?: Success, failure?: Failure): RequestPromise<never>;
    options<T = any>(url: string, options?: Options, success?: Success, failure?: Failure): RequestPromise<T>;
    post<T = any>(url: string, data: unknown, options?: Options, success?: Success, failure?: Failure): RequestPromise<T>;
    put<T = any>(url: string, data: unknown, options?: Options, success?: Success, failure?: Failure): RequestPromise<T>;
    patch<T = any>(url: string, data: unknown, options?: Options, success?: Success, failure?: Failure): RequestPromise<T>;
    /**
     * One multipart POST streamed from local files: "file://" URLs, "ltnfile:" URLs or absolute
     * paths inside the application's file systems. Anything else rejects with
     * { status: 500, error: "Could not add file to post body." } and sends nothing.
     */
    uploadFiles<T = any>(url: string, files: string | string[], names: string | string[], options?: Options,
      success?: Success, failure?: Failure): RequestPromise<T>;
    uploadFile<T = any>(url: string, files: string | string[], names: string | string[], options?: Options,
      success?: Success, failure?: Failure): RequestPromise<T>;
    /**
     * GET into a file (an absolute path or "file://" URL inside a writable file system); folders
     * are made as needed. The file takes its place only when the whole body arrived with a 2xx.
     */
    downloadFile(url: string, filePath: string, options?: Options, success?: Success,
      failure?: Failure): RequestPromise<never> & Promise<DownloadResponse>;
    /** Resolves { aborted: true } when a running request had that id; it then rejects with status -8. */
    abort(requestId: number): Promise<{ aborted: boolean }>;
    /** 'default' | 'legacy' | 'nocheck' | 'pinned' (against www/certificates/*.cer). */
    setServerTrustMode(mode: 'default' | 'legacy' | 'nocheck' | 'pinned'): Promise<void>;
    /** 'buffer' imports a PKCS#12 file; 'none' drops the certificate. */
    setClientAuthMode(mode: 'none'): Promise<void>;
    setClientAuthMode(mode: 'buffer', options: { pkcs12: ArrayBuffer | ArrayBufferView; passphrase: string }): Promise<void>;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    http: Http.Api;
  }
}
