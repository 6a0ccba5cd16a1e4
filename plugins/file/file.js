/*
 * Page API of the "File" service: the application's folders as named file
 * systems ("temporary", "persistent", "library", "cache", ...). Load after
 * lanthorn.js; defines lanthorn.file. Entries are the host's plain records
 * {isFile, isDirectory, fullPath, name, filesystemName, nativeURL}; wherever
 * an entry is expected, its "ltnfile:" URL text will do as well.
 *
 *   const fs = await lanthorn.file.requestFileSystem('persistent');
 *   const note = await lanthorn.file.getFile(fs.root, 'note.txt', { create: true });
 *   await lanthorn.file.write(note, 'hello');
 *   const text = await lanthorn.file.readText(note);
 *   img.src = lanthorn.file.urlFor(photo);  // large files: load them as URLs
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('file.js: load lanthorn.js first');
  if (lanthorn.file) return;

  var SERVICE = 'File';
  var URL_PREFIX = 'ltnfile://localhost/';
  var APP_FILE_ROUTE = '/_app_file_';

  // The host answers failures with the numbers of the web's file errors.
  var ERRORS = {
    1: ['NotFoundError', 'no such file, directory or file system'],
    2: ['SecurityError', 'access refused'],
    3: ['AbortError', 'the operation failed'],
    4: ['NotReadableError', 'the item could not be read'],
    5: ['EncodingError', 'malformed URL, name or text'],
    6: ['NoModificationAllowedError', 'the item may not be changed'],
    7: ['InvalidStateError', 'the item changed meanwhile'],
    8: ['SyntaxError', 'the request was refused'],
    9: ['InvalidModificationError', 'the change is not allowed'],
    10: ['QuotaExceededError', 'not enough free space'],
    11: ['TypeMismatchError', 'a file where a directory was expected, or the reverse'],
    12: ['PathExistsError', 'the item already exists']
  };

  class FileError extends lanthorn.LanthornError {}
  FileError.prototype.name = 'FileError';

  // error: the LanthornError execPromise rejected with, or a code of our own.
  function fileError(action, error) {
    var detail = error instanceof lanthorn.LanthornError ? error.detail : error;
    var context = { service: SERVICE, action: action };
    if (typeof detail === 'number') {
      var known = ERRORS[detail];
      context.message = action + ': ' + (known ? known[1] : 'file error ' + detail);
      var e = FileError.from(detail, context);
      if (known) Object.defineProperty(e, 'name', { value: known[0], writable: true, configurable: true });
      return e;
    }
    if (detail == null || detail === '') context.message = action + ' failed';
    return FileError.from(detail, context);
  }

  function call(action, args) {
    return lanthorn.execPromise(SERVICE, action, args).catch(function (error) {
      throw fileError(action, error);
    });
  }

  // Argument checks throw; the API answers them as rejections, before anything is sent.
  function attempt(work) {
    try {
      return work();
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function nothing() {}

  // encodeURIComponent throws on a lone surrogate; it becomes U+FFFD as on the bridge.
  function wellFormed(s) {
    if (typeof s.toWellFormed === 'function') return s.toWellFormed();
    return s.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g, function (m) {
      return m.length === 2 ? m : '\uFFFD';
    });
  }

  // Each segment escaped, "/" kept: "%", "?" and "#" stay part of a name.
  function encodePath(path) {
    return wellFormed(path).split('/').map(encodeURIComponent).join('/');
  }

  function urlOf(entry, what) {
    if (typeof entry === 'string' && entry !== '') return entry;
    if (entry && typeof entry === 'object') {
      if (typeof entry.filesystemName === 'string' && typeof entry.fullPath === 'string') {
        return URL_PREFIX + encodePath(entry.filesystemName) + encodePath(entry.fullPath);
      }
      if (typeof entry.nativeURL === 'string') return entry.nativeURL;
    }
    throw new TypeError('lanthorn.file: ' + (what || 'an entry') + ' is an entry record or its URL');
  }

  function integer(value, fallback, what) {
    if (value === undefined || value === null) return fallback;
    var n = Number(value);
    if (!isFinite(n)) throw new TypeError('lanthorn.file: ' + what + ' must be a number');
    return Math.trunc(n);
  }

  // The host reads [start, end); an end it is not given counts as 0, so
  // "to the end of the file" must be sent as -1.
  function range(options) {
    options = options || {};
    return [integer(options.start, 0, 'start'), integer(options.end, -1, 'end')];
  }

  function lookup(action, dir, path, options) {
    return attempt(function () {
      if (typeof path !== 'string') throw new TypeError('lanthorn.file: ' + action + ' takes a path string');
      options = options || {};
      return call(action, [urlOf(dir, 'the directory'), path,
        { create: !!options.create, exclusive: !!options.exclusive }]);
    });
  }

  function transfer(action, entry, dir, newName) {
    return attempt(function () {
      var args = [urlOf(entry), urlOf(dir, 'the destination')];
      // Without a name the host keeps the source's.
      if (newName !== undefined) args.push(newName);
      return call(action, args);
    });
  }

  function read(action, entry, options, encoding) {
    return attempt(function () {
      var args = [urlOf(entry)];
      if (encoding !== undefined) args.push(encoding);
      return call(action, args.concat(range(options)));
    });
  }

  function isBinary(value) {
    return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === '[object ArrayBuffer]';
  }

  function isBlob(value) {
    return typeof root.Blob === 'function' && value instanceof root.Blob;
  }

  // "file:///a%20b" or "/a b" to "/a b".
  function devicePath(path) {
    if (typeof path !== 'string') throw new TypeError('lanthorn.file: a path is a string');
    var m = /^file:\/\/(?:localhost)?(\/[^?#]*)/i.exec(path);
    if (!m) return path;
    try {
      return decodeURIComponent(m[1]);
    } catch (e) {
      return m[1];
    }
  }

  // Where the page's own origin serves files: none for pages loaded from files.
  function appOrigin() {
    if (typeof root.LTN_ASSETS_URL === 'string' && root.LTN_ASSETS_URL) return root.LTN_ASSETS_URL.replace(/\/+$/, '');
    var location = root.location;
    if (location && location.protocol && location.protocol !== 'file:' && location.host) {
      return location.protocol + '//' + location.host;
    }
    return null;
  }

  function fileSystems() {
    return call('requestAllFileSystems', []);
  }

  lanthorn.file = {
    // What every call rejects with for a refusal of the host.
    FileError: FileError,

    // The root directory entries of every registered file system, in
    // registration order: a file system's position is its type number.
    fileSystems: fileSystems,

    // typeOrName: a type number or a file-system name ("temporary",
    // "persistent", ...). Resolves with {name, root}; size is the space the
    // page needs (QuotaExceededError when the disk has less).
    requestFileSystem: function (typeOrName, size) {
      return attempt(function () {
        var bytes = integer(size, 0, 'size');
        if (typeof typeOrName === 'number') return call('requestFileSystem', [typeOrName, bytes]);
        if (typeof typeOrName !== 'string') throw new TypeError('lanthorn.file: a file system is a type number or a name');
        return fileSystems().then(function (roots) {
          for (var i = 0; i < roots.length; i++) {
            if (roots[i] && roots[i].filesystemName === typeOrName) return call('requestFileSystem', [i, bytes]);
          }
          throw fileError('requestFileSystem', 1);
        });
      });
    },

    // The application's folders as "file://" URLs ending in "/".
    paths: function () { return call('requestAllPaths', []); },

    // An "ltnfile:" or "file://" URL to the entry that is there now.
    resolve: function (url) {
      return attempt(function () { return call('resolveLocalFileSystemURI', [urlOf(url, 'a URL')]); });
    },
    // The entry's path on the device.
    localPath: function (entry) {
      return attempt(function () { return call('_getLocalFilesystemPath', [urlOf(entry)]); });
    },

    // options: {create, exclusive}. path is relative to dir ("a/b.txt").
    getFile: function (dir, path, options) { return lookup('getFile', dir, path, options); },
    getDirectory: function (dir, path, options) { return lookup('getDirectory', dir, path, options); },
    // A root is its own parent.
    parent: function (entry) {
      return attempt(function () { return call('getParent', [urlOf(entry)]); });
    },
    // {fullPath, name, type, size, lastModifiedDate (ms since 1970)}.
    metadata: function (entry) {
      return attempt(function () { return call('getFileMetadata', [urlOf(entry)]); });
    },
    // {excludeFromBackup: boolean}, or the host's own keys.
    setMetadata: function (entry, metadata) {
      return attempt(function () {
        var args = {};
        Object.keys(metadata || {}).forEach(function (key) {
          if (key === 'excludeFromBackup') args['com.apple.MobileBackup'] = metadata[key] ? 1 : 0;
          else args[key] = metadata[key];
        });
        return call('setMetadata', [urlOf(entry), args]).then(nothing);
      });
    },
    // A directory must be empty (InvalidModificationError otherwise).
    remove: function (entry) {
      return attempt(function () { return call('remove', [urlOf(entry)]).then(nothing); });
    },
    removeRecursively: function (entry) {
      return attempt(function () { return call('removeRecursively', [urlOf(entry)]).then(nothing); });
    },
    // Resolve with the entry of the copy or of the moved item.
    copyTo: function (entry, dir, newName) { return transfer('copyTo', entry, dir, newName); },
    moveTo: function (entry, dir, newName) { return transfer('moveTo', entry, dir, newName); },
    // The entries directly inside a directory.
    list: function (dir) {
      return attempt(function () { return call('readEntries', [urlOf(dir, 'the directory')]); });
    },

    // options: {start, end} in bytes, end exclusive; the whole file by default.
    readText: function (entry, options) {
      return read('readAsText', entry, options, (options && options.encoding) || 'UTF-8');
    },
    readDataURL: function (entry, options) { return read('readAsDataURL', entry, options); },
    readArrayBuffer: function (entry, options) { return read('readAsArrayBuffer', entry, options); },
    readBinaryString: function (entry, options) { return read('readAsBinaryString', entry, options); },

    // data: text (written as UTF-8), an ArrayBuffer, a typed array or a Blob.
    // The file keeps its first `position` bytes (0 by default), then the
    // data; whatever followed is gone. Resolves with the bytes written.
    write: function (entry, data, position) {
      return attempt(function () {
        // The bridge sends a view's own bytes and reads a Blob in command
        // order, so both go as they are.
        if (typeof data !== 'string' && !isBinary(data) && !isBlob(data)) {
          throw new TypeError('lanthorn.file: write takes a string, an ArrayBuffer, a typed array or a Blob');
        }
        return call('write', [urlOf(entry), data, integer(position, 0, 'position')]);
      });
    },
    // Cuts or extends (with zero bytes) the file; resolves with its length.
    truncate: function (entry, length) {
      return attempt(function () { return call('truncate', [urlOf(entry), integer(length, 0, 'length')]); });
    },

    // Free bytes of the volume that holds the application's documents (0 when unknown).
    freeDiskSpace: function () {
      return call('getFreeDiskSpace', []).then(Number);
    },
    // A device path or a "file://" URL.
    exists: function (path) {
      return attempt(function () {
        return call('testFileExists', [devicePath(path)]).then(function (n) { return n === 1 || n === true; });
      });
    },
    isDirectory: function (path) {
      return attempt(function () {
        return call('testDirectoryExists', [devicePath(path)]).then(function (n) { return n === 1 || n === true; });
      });
    },

    // A URL the web view loads itself (fetch, <img>, <video>): the way to
    // read large files, which never pass through the bridge. Files of the
    // application's data folders only; a missing file answers 404. Pages
    // loaded from files get the entry's "file://" URL.
    urlFor: function (entry) {
      var nativeURL = typeof entry === 'string' ? entry : entry && entry.nativeURL;
      if (typeof nativeURL !== 'string' || !/^file:/i.test(nativeURL)) {
        throw new TypeError('lanthorn.file: urlFor takes an entry record or a "file://" URL');
      }
      var origin = appOrigin();
      if (!origin) return nativeURL;
      return origin + APP_FILE_ROUTE + encodePath(devicePath(nativeURL));
    }
  };
})(typeof window !== 'undefined' ? window : globalThis);
