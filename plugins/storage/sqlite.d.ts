// Page API of sqlite.js (after lanthorn.js): lanthorn.sqlite.

declare namespace Lanthorn.SQLite {
  /** Documents ("docs", the default), Library ("libs") or Library/LocalDatabase ("nosync"). */
  type Location = 'docs' | 'libs' | 'nosync';

  interface OpenOptions {
    /** A file name: no "/" and not "." or "..". */
    name: string;
    location?: Location;
  }

  /** A statement: SQL text, [sql, params] or {sql, params}. Only the first statement of the text runs. */
  type Statement = string | [string, unknown[]?] | { sql: string; params?: unknown[] };

  interface ResultSet {
    /** One object per row, keyed by column name. Text or blob columns that are not UTF-8 are left out. */
    rows: Array<Record<string, number | string | null>>;
    /** Rows changed by the statement (triggers included). */
    rowsAffected: number;
    /** The connection's last inserted row id, present when rowsAffected > 0. */
    insertId?: number;
  }

  /** What every call rejects with; `detail` holds the host's {code, message} or text. */
  interface SQLiteError extends Lanthorn.LanthornError {
    name: 'SQLiteError';
    /** 5 for a syntax or other SQL error, 6 for a constraint, 4 for a full disk, 0 otherwise. */
    code: number;
    /** In a rejected transaction: the position of the failing statement. */
    index?: number;
  }

  type BatchItem = { type: 'success'; result: ResultSet } | { type: 'error'; error: SQLiteError };

  interface Database {
    readonly name: string;
    readonly location: Location;
    /** Calls on one Database object run in the order they were made. */
    executeSql(sql: string, params?: unknown[]): Promise<ResultSet>;
    /** Every statement runs in order; an error does not stop the rest. */
    executeBatch(statements: Statement[]): Promise<BatchItem[]>;
    /** BEGIN … COMMIT; on any error, ROLLBACK and reject with that error. */
    transaction(statements: Statement[]): Promise<ResultSet[]>;
    /** Resolves with "DB closed". */
    close(): Promise<string>;
  }

  interface Api {
    /** SQLiteError.from(value) makes one of a batch item's error value. */
    SQLiteError: Lanthorn.ErrorClass<SQLiteError>;
    /** Rejects with "INTERNAL PLUGIN ERROR: database already open" when the name is open. */
    openDatabase(options: string | OpenOptions): Promise<Database>;
    /** Closes the database if open and removes it with its journal files; resolves with "DB deleted". */
    deleteDatabase(options: string | OpenOptions): Promise<string>;
    echoTest(value: string): Promise<string>;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly sqlite: Lanthorn.SQLite.Api;
  }

  namespace SQLite {
    interface WireStatement { sql?: string; params?: unknown[] }
    /** With answerAsJson the answer is the JSON text of this. */
    type WireItem = { type: 'success'; result: ResultSet } | { type: 'error'; error: { code: number; message: string } | string };
  }

  /** Failures: {code, message} of SQLite, or a text of the plugin. */
  interface Services {
    SQLitePlugin: {
      open: Call<[{ name: string; dblocation?: SQLite.Location }], string>;
      close: Call<[{ path: string }], string>;
      delete: Call<[{ path: string; dblocation?: SQLite.Location }], string>;
      echoStringValue: Call<[{ value: string }], string>;
      executeSql: Call<[{ dbargs: { dbname: string }; ex: SQLite.WireStatement; answerAsJson?: boolean }], SQLite.ResultSet | string>;
      backgroundExecuteSqlBatch: Call<[{ dbargs: { dbname: string }; executes: SQLite.WireStatement[]; answerAsJson?: boolean }],
        SQLite.WireItem[] | string>;
    };
  }
}
