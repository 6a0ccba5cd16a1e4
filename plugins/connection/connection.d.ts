// Page API of connection.js (after lanthorn.js): lanthorn.connection.

declare namespace Lanthorn.Connection {
  type Type = 'unknown' | 'none' | 'wifi' | '2g' | '3g' | '4g' | 'cellular';

  interface Types {
    readonly UNKNOWN: 'unknown';
    readonly NONE: 'none';
    /** Every link that is not cellular: Wi-Fi, Ethernet, ... */
    readonly WIFI: 'wifi';
    readonly CELL_2G: '2g';
    readonly CELL_3G: '3g';
    readonly CELL_4G: '4g';
    /** Cellular of a technology without a generation above (5G NR among them), or unknown. */
    readonly CELLULAR: 'cellular';
  }

  interface Api {
    readonly types: Types;
    /** Filled before deviceready and kept current; null when the service is missing. */
    readonly type: Type | null;
    /**
     * The current type. Later changes go to the latest call's stream, which keeps `type` current.
     * Rejects with a Lanthorn.LanthornError when the service is missing.
     */
    getInfo(): Promise<Type>;
    /** Calls `listener` on every change of `type`; returns a function that stops it. */
    onChange(listener: (type: Type) => void): () => void;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly connection: Lanthorn.Connection.Api;
  }

  interface Services {
    Connection: {
      /** The host keeps the callback and sends each change; a promise settles on the first. */
      getConnectionInfo: Call<[], Connection.Type>;
    };
  }
}
