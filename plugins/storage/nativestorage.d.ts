// Page API of nativestorage.js (after lanthorn.js): lanthorn.nativeStorage.
// Every write resolves only once the value is on disk.

declare namespace Lanthorn.NativeStorage {
  /** What every call rejects with; `detail` holds the host's number or text. */
  interface NativeStorageError extends Lanthorn.LanthornError {
    name: 'NativeStorageError';
    /**
     * Item calls: 1 write failed (also when the host answered a text, which is then the
     * message), 2 no item, 3 null key or value, 5 stored text is not JSON. Typed calls: null.
     */
    code: 1 | 2 | 3 | 5 | null;
  }

  interface Api {
    readonly NativeStorageError: Lanthorn.ErrorClass<NativeStorageError>;
    readonly WRITE_FAILED: 1;
    readonly ITEM_NOT_FOUND: 2;
    readonly NULL_REFERENCE: 3;
    readonly JSON_ERROR: 5;

    /** Stores JSON.stringify(value); resolves with value. */
    setItem<T>(key: string, value: T): Promise<T>;
    /** Resolves with the parsed value; rejects with code 2 when there is none. */
    getItem<T = unknown>(key: string): Promise<T>;
    removeItem(key: string): Promise<void>;
    /** Keys of the selected store. */
    keys(): Promise<string[]>;
    /** Empties the selected store: the suite after initWithSuiteName. */
    clear(): Promise<void>;
    /** Switches to a separate named store ([A-Za-z0-9._-], up to 128 characters). */
    initWithSuiteName(suiteName: string): Promise<void>;

    putBoolean(key: string, value: boolean): Promise<boolean>;
    /** Absent keys read false; numbers are true when not 0; texts starting with Y, T or 1-9 are true. */
    getBoolean(key: string): Promise<boolean>;
    /** A fraction is cut off; a text is read by its leading number. */
    putInt(key: string, value: number | string): Promise<number>;
    getInt(key: string): Promise<number>;
    putDouble(key: string, value: number | string): Promise<number>;
    getDouble(key: string): Promise<number>;
    /** Stores the value as it is (any JSON value). */
    putString<T>(key: string, value: T): Promise<T>;
    /** The text form (numbers in decimal, booleans "1"/"0"), or null. */
    getString(key: string): Promise<string | null>;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly nativeStorage: Lanthorn.NativeStorage.Api;
  }

  /** Failures: a number (item actions) or a text (the others). */
  interface Services {
    NativeStorage: {
      setItem: Call<[key: string, json: string | null], string>;
      getItem: Call<[key: string], string>;
      remove: Call<[key: string], unknown>;
      keys: Call<[], string[]>;
      clear: Call<[], unknown>;
      initWithSuiteName: Call<[suiteName: string | null], unknown>;
      putBoolean: Call<[key: string, value: boolean], boolean>;
      getBoolean: Call<[key: string], boolean>;
      putInt: Call<[key: string, value: number | string], number>;
      getInt: Call<[key: string], number>;
      putDouble: Call<[key: string, value: number | string], number>;
      getDouble: Call<[key: string], number>;
      putString: Call<[key: string, value: unknown], unknown>;
      getString: Call<[key: string], string | null>;
    };
  }
}
