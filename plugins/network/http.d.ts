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
   * The host's record of a failed request. Negative statuses: -1 other or a bad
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

  /**
   * What a failed request rejects with. The record's fields are also on the error, as
   * they were when requests rejected with the record itself (e.status keeps working).
   * Failures that are no request's (the service missing) are plain LanthornErrors;
   * arguments the API cannot send reject with a TypeError before anything is sent.
   */
  interface HttpError extends Lanthorn.LanthornError {
    name: 'HttpError';
    /** The status: an HTTP status, or one of the negative ones above. */
    code: number;
    /** "HTTP 404: <first line of the error body>", at most 200 characters; an HTML body gives its title. */
    message: string;
    response: ErrorResponse;
    status: number;
    url?: string;
    headers?: Record<string, string>;
    /** The whole error text (the message has one short line of it). */
    error?: string;
  }

  interface HttpErrorConstructor {
    new (response: ErrorResponse, context?: { action?: string; detail?: unknown }): HttpError;
    readonly prototype: HttpError;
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
  type Failure = (error: HttpError | Lanthorn.LanthornError | TypeError) => void;

  /** Every request rejects with an HttpError (see there). */
  interface Api {
    readonly HttpError: HttpErrorConstructor;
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
     * paths inside the application's file systems. Anything else rejects with an HttpError of
     * status 500 and error "Could not add file to post body.", and sends nothing.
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

  namespace Http {
    /** Arguments of get, delete, head and options. */
    type WireDataless = [url: string, headers: Record<string, string>, connectTimeout: number, readTimeout: number,
      followRedirect: boolean, responseType: ResponseType, requestId: number];
    /** Arguments of post, put and patch. */
    type WireWithData = [url: string, data: unknown, serializer: Serializer, headers: Record<string, string>,
      connectTimeout: number, readTimeout: number, followRedirect: boolean, responseType: ResponseType, requestId: number];
    /** data as sent: text, or Base64 for 'arraybuffer' and 'blob' (an ArrayBuffer when large). */
    type WireResponse = Response<string | ArrayBuffer>;
  }

  /** Failures: the ErrorResponse record, or a text when the service is missing. */
  interface Services {
    LanthornHttp: {
      get: Call<Http.WireDataless, Http.WireResponse>;
      delete: Call<Http.WireDataless, Http.WireResponse>;
      head: Call<Http.WireDataless, Http.WireResponse>;
      options: Call<Http.WireDataless, Http.WireResponse>;
      post: Call<Http.WireWithData, Http.WireResponse>;
      put: Call<Http.WireWithData, Http.WireResponse>;
      patch: Call<Http.WireWithData, Http.WireResponse>;
      uploadFiles: Call<[url: string, headers: Record<string, string>, files: string[], names: string[], connectTimeout: number,
        readTimeout: number, followRedirect: boolean, responseType: Http.ResponseType, requestId: number], Http.WireResponse>;
      downloadFile: Call<[url: string, headers: Record<string, string>, filePath: string, connectTimeout: number,
        readTimeout: number, followRedirect: boolean, requestId: number], Http.DownloadResponse>;
      abort: Call<[requestId: number], { aborted: boolean }>;
      setServerTrustMode: Call<[mode: 'default' | 'legacy' | 'nocheck' | 'pinned'], unknown>;
      setClientAuthMode: Call<[mode: 'none' | 'buffer' | 'systemstore', alias: string,
        pkcs12: ArrayBuffer | ArrayBufferView | null, passphrase: string], unknown>;
    };
  }
}
