// Page API of file.js (after lanthorn.js): lanthorn.file. No deviceready wait is needed.

declare namespace Lanthorn.File {
  /** What the host answers for a file or directory; its URL may stand in for it anywhere. */
  interface Entry {
    isFile: boolean;
    isDirectory: boolean;
    /** The path inside its file system; a directory's ends with "/" (a root's is "/"). */
    fullPath: string;
    /** The last component of fullPath; "/" for a root. */
    name: string;
    filesystemName: string;
    /** The "file://" URL of the item on the device. */
    nativeURL: string;
  }

  /** An entry record, or its URL: "ltnfile://localhost/<file system><fullPath>" (or a "file://" URL). */
  type EntryLike = Entry | string;

  interface FileSystem {
    name: string;
    root: Entry;
  }

  /** Registered by default, in type-number order (see README). */
  type FileSystemName =
    | 'temporary' | 'persistent' | 'assets-library' | 'library' | 'library-nosync'
    | 'documents' | 'documents-nosync' | 'cache' | 'bundle' | 'root';

  /** Every value is a "file://" URL ending in "/". */
  interface Paths {
    applicationDirectory: string;
    applicationStorageDirectory: string;
    dataDirectory: string;
    syncedDataDirectory: string;
    documentsDirectory: string;
    cacheDirectory: string;
    tempDirectory: string;
  }

  interface Metadata {
    fullPath: string;
    name: string;
    /** By the name's extension; "application/octet-stream" when unknown. */
    type: string;
    /** Bytes of a regular file, 0 for a directory. */
    size: number;
    /** Milliseconds since 1970; absent when unknown. */
    lastModifiedDate?: number;
  }

  interface LookupOptions {
    /** Create the item when it is missing (a directory's parent must exist). */
    create?: boolean;
    /** With create: fail with PathExistsError when it exists. */
    exclusive?: boolean;
  }

  /** A byte range: start (default 0) up to end, exclusive (default: the end of the file). */
  interface Range {
    start?: number;
    end?: number;
  }

  type ErrorName =
    | 'NotFoundError' | 'SecurityError' | 'AbortError' | 'NotReadableError' | 'EncodingError'
    | 'NoModificationAllowedError' | 'InvalidStateError' | 'SyntaxError' | 'InvalidModificationError'
    | 'QuotaExceededError' | 'TypeMismatchError' | 'PathExistsError';

  /**
   * A refusal of the host. code: 1 not found, 2 security, 3 abort, 4 not readable,
   * 5 encoding, 6 no modification allowed, 8 syntax, 9 invalid modification,
   * 10 quota exceeded, 11 type mismatch, 12 path exists; the message is "action: what
   * happened". A refusal the host gives as text is a FileError named "FileError" with that
   * message and code null. `detail` holds the host's number or text.
   */
  interface FileError extends Lanthorn.LanthornError {
    name: ErrorName | 'FileError';
    code: number | null;
  }

  /** Every method rejects with a FileError, or a TypeError for arguments it cannot send. */
  interface Api {
    readonly FileError: Lanthorn.ErrorClass<FileError>;

    /** Root entries of every registered file system; a file system's position is its type number. */
    fileSystems(): Promise<Entry[]>;
    /** By type number or name; QuotaExceededError when the disk has less than size bytes free. */
    requestFileSystem(typeOrName: number | FileSystemName | string, size?: number): Promise<FileSystem>;
    paths(): Promise<Paths>;
    /** The entry at an "ltnfile:" or "file://" URL; NotFoundError when nothing is there. */
    resolve(url: EntryLike): Promise<Entry>;
    /** The entry's path on the device. */
    localPath(entry: EntryLike): Promise<string>;

    /** path is relative to dir; TypeMismatchError when a directory is there. */
    getFile(dir: EntryLike, path: string, options?: LookupOptions): Promise<Entry>;
    getDirectory(dir: EntryLike, path: string, options?: LookupOptions): Promise<Entry>;
    /** A root is its own parent. */
    parent(entry: EntryLike): Promise<Entry>;
    metadata(entry: EntryLike): Promise<Metadata>;
    /** excludeFromBackup marks the item for backup tools to skip. */
    setMetadata(entry: EntryLike, metadata: { excludeFromBackup?: boolean; [hostKey: string]: unknown }): Promise<void>;
    /** InvalidModificationError for a directory that is not empty; NoModificationAllowedError for a root. */
    remove(entry: EntryLike): Promise<void>;
    removeRecursively(entry: EntryLike): Promise<void>;
    /** newName defaults to the source's name; PathExistsError when it is taken. */
    copyTo(entry: EntryLike, dir: EntryLike, newName?: string): Promise<Entry>;
    /** Replaces a file of that name; never a directory, and never removes the destination first. */
    moveTo(entry: EntryLike, dir: EntryLike, newName?: string): Promise<Entry>;
    /** The entries directly inside the directory, hidden ones included. */
    list(dir: EntryLike): Promise<Entry[]>;

    /** UTF-8 only; EncodingError for bytes that are not UTF-8. */
    readText(entry: EntryLike, options?: Range & { encoding?: 'UTF-8' | string }): Promise<string>;
    /** "data:<type>;base64,...". */
    readDataURL(entry: EntryLike, options?: Range): Promise<string>;
    readArrayBuffer(entry: EntryLike, options?: Range): Promise<ArrayBuffer>;
    /** Each byte as one character (bytes below 128). */
    readBinaryString(entry: EntryLike, options?: Range): Promise<string>;

    /**
     * Keeps the file's first `position` bytes (default 0), then writes data; whatever
     * followed is gone. Text is written as UTF-8. Resolves with the bytes written.
     */
    write(entry: EntryLike, data: string | ArrayBuffer | ArrayBufferView | Blob, position?: number): Promise<number>;
    /** Cuts the file or extends it with zero bytes; resolves with its new length. */
    truncate(entry: EntryLike, length: number): Promise<number>;

    /** Free bytes of the volume holding the application's documents; 0 when unknown. */
    freeDiskSpace(): Promise<number>;
    /** A device path or a "file://" URL. */
    exists(path: string): Promise<boolean>;
    isDirectory(path: string): Promise<boolean>;

    /**
     * A URL the web view loads itself, for large files: fetch(urlFor(entry)), <img src>,
     * <video src> (byte ranges work). "<scheme>://<host>/_app_file_<device path>" on the
     * app scheme, which serves only the application's data folders (404 for anything else
     * or a missing file); the entry's "file://" URL for pages loaded from files.
     * Throws a TypeError for anything but an entry record or a "file://" URL.
     */
    urlFor(entry: Entry | string): string;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly file: Lanthorn.File.Api;
  }

  /** Failures: a number (the codes of File.FileError) or a text. Entries are URLs here. */
  interface Services {
    File: {
      requestAllFileSystems: Call<[], File.Entry[]>;
      requestFileSystem: Call<[type: number, size: number], File.FileSystem>;
      requestAllPaths: Call<[], File.Paths>;
      resolveLocalFileSystemURI: Call<[url: string], File.Entry>;
      _getLocalFilesystemPath: Call<[url: string], string>;
      getFile: Call<[dir: string, path: string, options: File.LookupOptions], File.Entry>;
      getDirectory: Call<[dir: string, path: string, options: File.LookupOptions], File.Entry>;
      getParent: Call<[url: string], File.Entry>;
      getFileMetadata: Call<[url: string], File.Metadata>;
      setMetadata: Call<[url: string, metadata: Record<string, unknown>], unknown>;
      remove: Call<[url: string], unknown>;
      removeRecursively: Call<[url: string], unknown>;
      copyTo: Call<[url: string, dir: string, newName?: string], File.Entry>;
      moveTo: Call<[url: string, dir: string, newName?: string], File.Entry>;
      readEntries: Call<[url: string], File.Entry[]>;
      /** start and end in bytes, end exclusive; -1 for the end of the file. */
      readAsText: Call<[url: string, encoding: string, start: number, end: number], string>;
      readAsDataURL: Call<[url: string, start: number, end: number], string>;
      readAsArrayBuffer: Call<[url: string, start: number, end: number], ArrayBuffer>;
      readAsBinaryString: Call<[url: string, start: number, end: number], string>;
      write: Call<[url: string, data: string | ArrayBuffer | ArrayBufferView | Blob, position: number], number>;
      truncate: Call<[url: string, length: number], number>;
      getFreeDiskSpace: Call<[], number | string>;
      testFileExists: Call<[path: string], number | boolean>;
      testDirectoryExists: Call<[path: string], number | boolean>;
    };
  }
}
