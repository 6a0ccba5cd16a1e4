// Page API of lanthorn.js (loaded with a plain <script> tag, so these are globals).

declare namespace Lanthorn {
  /** Called with the result; a MultiPart result arrives as several arguments. */
  type SuccessCallback = (...values: any[]) => void;
  /** Called with the error value; "lanthorn: native bridge unavailable" outside the host. */
  type FailCallback = (...values: any[]) => void;

  interface Exec {
    /**
     * Sends service.action(args) to the native host. Top-level ArrayBuffers and
     * views in args are sent as binary; results arrive as ArrayBuffer.
     */
    (success: SuccessCallback | null | undefined, fail: FailCallback | null | undefined,
     service: string, action: string, args?: unknown[]): void;

    /** Host entry points; not for page code. */
    nativeCallback(id: string, status: number, message: unknown, keep: 0 | 1 | boolean, debug?: number): void;
    nativeCallbackPart(id: string, text: string): void;
    nativeCallbackJoined(id: string, status: number, isJson: 0 | 1, keep: 0 | 1): void;
    nativeEvalAndFetch(fn: () => void): string | null | undefined;
    nativeFetchMessages(): string | null;
  }

  interface Module {
    id: string;
    exports: any;
  }

  type Factory = (require: Bridge['require'], exports: any, module: Module) => void;

  /** What a LanthornError is made with. */
  interface ErrorFields {
    code?: number | string | null;
    service?: string | null;
    action?: string | null;
    detail?: unknown;
    cause?: unknown;
  }

  /** What LanthornError.from is told besides the host's value; code and message win over the value's. */
  interface ErrorContext {
    service?: string | null;
    action?: string | null;
    code?: number | string | null;
    message?: string | null;
    cause?: unknown;
  }

  /**
   * What every promise API rejects with for a failure the host reports (the callback
   * form, exec, still gets the host's value as it came). Only `code` and a service's
   * own fields are enumerable: Object.keys and JSON.stringify show those, after `code`.
   */
  interface LanthornError extends Error {
    /** One line of at most 200 characters; an HTML page is named by its title. */
    message: string;
    /** The host's code when it sent one (a number, or a code from {code, message}); null otherwise. */
    code: number | string | null;
    /** The service and action of the call. */
    readonly service: string | null;
    readonly action: string | null;
    /** What the host sent, unchanged: a text, a number, an object, or undefined. */
    readonly detail: unknown;
    readonly cause?: unknown;
  }

  /** A class of LanthornErrors; subclasses of the plugins follow this shape. */
  interface ErrorClass<E extends LanthornError> {
    new (message?: string, fields?: ErrorFields): E;
    readonly prototype: E;
    /**
     * The error for what the host sent: a text becomes the message, a number the code,
     * {code, message} both, anything else (undefined too) a message naming service.action.
     * The value stays on `detail`.
     */
    from(detail: unknown, context?: ErrorContext): E;
  }

  interface LanthornErrorConstructor extends ErrorClass<LanthornError> {
    /** The first non-blank line of a text (an HTML page's title), cut to 200 characters. */
    shortMessage(text: unknown): string;
  }

  /** A service action's arguments (as sent) and result (as the host answers). */
  interface Call<Args extends unknown[], Result> {
    args: Args;
    result: Result;
  }

  /**
   * Service name -> action name -> Call: the types of execPromise for the services
   * Lanthorn has. Each plugin's declarations add their service here. (Logger answers
   * nothing, so it is called with exec(null, null, 'Logger', 'logLevel', [level, text]).)
   */
  interface Services {}

  type ServiceName = keyof Services & string;
  type ActionName<S extends ServiceName> = keyof Services[S] & string;
  type ArgsOf<S extends ServiceName, A extends ActionName<S>> = Services[S][A] extends Call<infer P, any> ? P : never;
  type ResultOf<S extends ServiceName, A extends ActionName<S>> = Services[S][A] extends Call<any, infer R> ? R : never;

  /**
   * Events the host fires on document. pause is dispatched before the host suspends the
   * page; the others on a later task.
   */
  interface DocumentEventMap {
    /** Once the DOM and every plugin's initialization are ready; late listeners get it too. */
    deviceready: Event;
    /** The window was minimised or hidden. */
    pause: Event;
    /** The window is shown again after pause. */
    resume: Event;
    /** The window lost the focus. */
    resign: Event;
    /** The window has the focus (again). */
    active: Event;
  }

  interface Bridge {
    readonly version: '6.2.0';
    readonly platformId: 'linux';

    exec: Exec;
    /**
     * Resolves with the first success value (array for MultiPart); rejects with a
     * LanthornError whose `detail` is the fail value. Known services and actions are typed.
     */
    execPromise<S extends ServiceName, A extends ActionName<S>>(service: S, action: A, args: ArgsOf<S, A>): Promise<ResultOf<S, A>>;
    execPromise<T = any>(service: string, action: string, args?: unknown[]): Promise<T>;
    readonly LanthornError: LanthornErrorConstructor;

    define(id: string, factory: Factory): void;
    require(id: 'lanthorn/exec'): Exec;
    /** Throws an Error naming id when no module was defined under it. */
    require<T = any>(id: string): T;

    /**
     * For `lanthorn run --screenshot`: a page that calls waitForScreenshot() before its
     * load ends is photographed once it calls screenshotReady() (30 s at most), not at
     * load. Without --screenshot both do nothing.
     */
    waitForScreenshot(): void;
    screenshotReady(): void;

    /** Host entry point, [id, status, message, keep]; not for page code. */
    readonly nativeResult: (result: [string, number, unknown, 0 | 1]) => void;

    /** Resolves when deviceready fires. */
    ready: Promise<void>;
    /** Delays deviceready until the returned function is called (5 s at most). */
    waitForInitialization(name: string): () => void;
    initializationComplete(name: string): void;

    /**
     * Dispatches an Event of the given type on document, with the own
     * properties of data copied onto it. Without bNoDetach the dispatch
     * happens on a later task.
     */
    fireDocumentEvent(type: keyof DocumentEventMap | (string & {}), data?: object | null, bNoDetach?: boolean): boolean;
    fireWindowEvent(type: string, data?: object | null): boolean;

    /** Standard Base64 of bytes, and back (as the bridge carries binary values). */
    base64: {
      encode(data: ArrayBuffer | ArrayBufferView): string;
      decode(text: string): ArrayBuffer;
    };
  }
}

declare var lanthorn: Lanthorn.Bridge;

interface Window {
  lanthorn: Lanthorn.Bridge;
}

interface Document {
  addEventListener<K extends keyof Lanthorn.DocumentEventMap>(type: K,
    listener: (this: Document, ev: Lanthorn.DocumentEventMap[K]) => any, options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof Lanthorn.DocumentEventMap>(type: K,
    listener: (this: Document, ev: Lanthorn.DocumentEventMap[K]) => any, options?: boolean | EventListenerOptions): void;
}
