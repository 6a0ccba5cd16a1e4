/*
 * Page-side API of the native file transfer plugin (service "FileTransfer"):
 * one local file uploaded as a multipart form post or a raw body, and a URL
 * downloaded into a local file, with progress. Local files are "file://"
 * URLs, "ltnfile:" URLs or absolute paths inside the application's file
 * systems. Load after lanthorn.js; defines lanthorn.fileTransfer (also
 * lanthorn.require('lanthorn/filetransfer')).
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn || typeof lanthorn.define !== 'function') {
    throw new Error('lanthorn/filetransfer: load lanthorn.js first');
  }

  var SERVICE = 'FileTransfer';
  var nextId = 1;

  var REASONS = {
    1: 'file not found',
    2: 'invalid URL',
    3: 'connection error',
    4: 'aborted',
    5: 'not modified'
  };

  // "connection error (HTTP 404): Not Found": the body as one short line.
  function reasonOf(code, status, body) {
    var reason = REASONS[code] || (code == null ? 'failed' : 'error ' + code);
    if (status) reason += ' (HTTP ' + status + ')';
    var said = typeof body === 'string' ? lanthorn.LanthornError.shortMessage(body) : '';
    return said ? reason + ': ' + said : reason;
  }

  // What a transfer rejects with. Its enumerable keys are the host's, in
  // the host's order: code, then source, target, http_status and body when
  // present. context: {action, detail, message}.
  class FileTransferError extends lanthorn.LanthornError {
    constructor(code, source, target, status, body, context) {
      context = context || {};
      super(context.message || 'file transfer: ' + reasonOf(code, status, body), {
        code: code, service: SERVICE, action: context.action, detail: context.detail
      });
      if (source != null) this.source = source;
      if (target != null) this.target = target;
      if (status !== undefined) this.http_status = status;
      if (body !== undefined) this.body = body;
    }

    // A host's error record; anything else (the service missing, say) is
    // its message, with code null.
    static from(detail, context) {
      context = context || {};
      if (detail && typeof detail === 'object' && typeof detail.code === 'number') {
        return new FileTransferError(detail.code, detail.source, detail.target, detail.http_status, detail.body,
          { action: context.action, detail: detail });
      }
      var plain = lanthorn.LanthornError.from(detail, { service: SERVICE, action: context.action });
      return new FileTransferError(null, null, null, undefined, undefined,
        { action: context.action, detail: detail, message: plain.message });
    }
  }
  FileTransferError.prototype.name = 'FileTransferError';
  FileTransferError.FILE_NOT_FOUND_ERR = 1;
  FileTransferError.INVALID_URL_ERR = 2;
  FileTransferError.CONNECTION_ERR = 3;
  FileTransferError.ABORT_ERR = 4;
  FileTransferError.NOT_MODIFIED_ERR = 5;

  function isProgress(value) {
    return !!value && typeof value === 'object' && typeof value.lengthComputable === 'boolean' &&
      'loaded' in value && 'total' in value;
  }

  // Sends one transfer: progress results go to options.onprogress, the
  // final one settles the promise.
  function transfer(action, args, id, options) {
    var onprogress = options.onprogress;
    var promise = new Promise(function (resolve, reject) {
      lanthorn.exec(function (value) {
        if (isProgress(value)) {
          if (typeof onprogress === 'function') {
            try { onprogress(value); } catch (e) { console.error('lanthorn.fileTransfer: onprogress threw: ' + e); }
          }
          return;
        }
        resolve(value);
      }, function (error) {
        reject(FileTransferError.from(error, { action: action }));
      }, SERVICE, action, args);
    });
    promise.id = id;
    promise.abort = function () { abort(id); };
    return promise;
  }

  function optionalString(value) {
    return value == null ? null : String(value);
  }

  // options: fileKey ("file"), fileName ("image.jpg"), mimeType ("image/jpeg"),
  // params, headers, httpMethod ("POST"), trustAllHosts, id, onprogress.
  // source may also be a data URL with Base64 content.
  function upload(source, url, options) {
    options = options || {};
    var id = options.id != null ? options.id : nextId++;
    var args = [String(source), String(url), optionalString(options.fileKey), optionalString(options.fileName),
      optionalString(options.mimeType), options.params || null, !!options.trustAllHosts,
      options.chunkedMode !== false, options.headers || null, id, optionalString(options.httpMethod)];
    return transfer('upload', args, id, options);
  }

  // options: headers, trustAllHosts, id, onprogress. Resolves with the entry
  // of the written file; the file takes its place only when the whole body
  // arrived with a 2xx.
  function download(url, target, options) {
    options = options || {};
    var id = options.id != null ? options.id : nextId++;
    var args = [String(url), String(target), !!options.trustAllHosts, id, options.headers || null];
    return transfer('download', args, id, options);
  }

  // The transfer rejects with code 4; nothing happens for an unknown id.
  function abort(id) {
    lanthorn.exec(null, null, SERVICE, 'abort', [id]);
  }

  lanthorn.define('lanthorn/filetransfer', function (require, exports, module) {
    module.exports = {
      upload: upload,
      download: download,
      abort: abort,
      FileTransferError: FileTransferError
    };
  });
  lanthorn.fileTransfer = lanthorn.require('lanthorn/filetransfer');
})(typeof window !== 'undefined' ? window : globalThis);
