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

  interface Bridge {
    readonly version: '6.2.0';
    readonly platformId: 'linux';

    exec: Exec;
    /** Resolves with the first success value (array for MultiPart), rejects with the fail value. */
    execPromise<T = any>(service: string, action: string, args?: unknown[]): Promise<T>;

    define(id: string, factory: Factory): void;
    require(id: 'lanthorn/exec'): Exec;
    /** Throws an Error naming id when no module was defined under it. */
    require<T = any>(id: string): T;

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
    fireDocumentEvent(type: string, data?: object | null, bNoDetach?: boolean): boolean;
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
