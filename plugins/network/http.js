/*
 * Page-side API of the native HTTP plugin (service "LanthornHttp"): requests
 * made by the host outside the web view's cross-origin rules, with the
 * host's server-trust modes and client certificates. Load after lanthorn.js;
 * defines lanthorn.http (also lanthorn.require('lanthorn/http')).
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn || typeof lanthorn.define !== 'function') {
    throw new Error('lanthorn/http: load lanthorn.js first');
  }

  var SERVICE = 'LanthornHttp';
  var DATALESS = ['get', 'delete', 'head', 'options'];
  var WITH_DATA = ['post', 'put', 'patch'];
  var SERIALIZERS = ['urlencoded', 'json', 'utf8', 'raw', 'multipart'];
  // The host never answers other modes, so they are refused here.
  var CLIENT_AUTH_MODES = ['none', 'buffer', 'systemstore'];
  var DEFAULT_TIMEOUT_SECONDS = 60;

  var nextRequestId = 1;

  // ---- bytes

  // The bridge's Base64 codec (fast paths for large bodies included).
  var toBase64 = lanthorn.base64.encode;
  var fromBase64 = lanthorn.base64.decode;

  function utf8(text) {
    if (typeof root.TextEncoder === 'function') return new root.TextEncoder().encode(text);
    var bytes = [];
    var s = unescape(encodeURIComponent(text));
    for (var i = 0; i < s.length; i++) bytes.push(s.charCodeAt(i));
    return Uint8Array.from(bytes);
  }

  function isBinary(value) {
    return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === '[object ArrayBuffer]';
  }

  function isBlob(value) {
    return typeof root.Blob === 'function' && value instanceof root.Blob;
  }

  function bytesOf(value) {
    return ArrayBuffer.isView(value)
      ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
      : new Uint8Array(value);
  }

  // A part value as bytes: text as UTF-8, buffers as they are, blobs read.
  function partBytes(value) {
    if (isBlob(value)) return value.arrayBuffer().then(function (b) { return new Uint8Array(b); });
    if (isBinary(value)) return Promise.resolve(bytesOf(value));
    return Promise.resolve(utf8(String(value)));
  }

  // ---- arguments

  // FormData, or an array of { name, value, fileName?, type? }, becomes the
  // four parallel arrays the host expects.
  function multipartArgument(data) {
    var parts = [];
    if (typeof root.FormData === 'function' && data instanceof root.FormData) {
      data.forEach(function (value, name) {
        if (isBlob(value)) {
          parts.push({ name: name, value: value, fileName: value.name || 'blob', type: value.type || 'application/octet-stream' });
        } else {
          parts.push({ name: name, value: value });
        }
      });
    } else if (Array.isArray(data)) {
      parts = data;
    } else {
      return Promise.reject(new TypeError('lanthorn.http: multipart data must be FormData or an array of parts'));
    }
    return Promise.all(parts.map(function (part) { return partBytes(part.value); })).then(function (all) {
      return {
        buffers: all.map(toBase64),
        names: parts.map(function (p) { return String(p.name); }),
        fileNames: parts.map(function (p) { return p.fileName == null ? null : String(p.fileName); }),
        types: parts.map(function (p) {
          return p.fileName == null ? null : String(p.type || 'application/octet-stream');
        })
      };
    });
  }

  function dataArgument(serializer, data) {
    if (data === undefined) data = null;
    switch (serializer) {
      case 'raw':
        if (data === null) return Promise.resolve(null);
        if (typeof data === 'string') return Promise.resolve(utf8(data));
        if (isBlob(data)) return data.arrayBuffer();
        return Promise.resolve(data);
      case 'utf8':
        return Promise.resolve(typeof data === 'string' ? { text: data } : data);
      case 'multipart':
        return data === null ? Promise.resolve(null) : multipartArgument(data);
      default:
        return Promise.resolve(data);
    }
  }

  // Header values travel as strings; null and undefined drop the header.
  function headerArgument(headers) {
    var out = {};
    if (!headers) return out;
    Object.keys(headers).forEach(function (name) {
      var value = headers[name];
      if (value !== null && value !== undefined) out[name] = String(value);
    });
    return out;
  }

  // ---- errors

  var LanthornError = lanthorn.LanthornError;
  var TRANSPORT = {
    '-1': 'request failed', '-2': 'TLS or certificate error', '-3': 'host not found', '-4': 'timed out',
    '-5': 'unsupported URL', '-6': 'offline', '-8': 'aborted'
  };

  // A failed request: the host's response record on `response`, its fields
  // also on the error itself as they were before there was a class, and
  // code = the status. The message is the status and one short line.
  class HttpError extends LanthornError {
    constructor(response, context) {
      context = context || {};
      var status = response.status;
      var said = typeof response.error === 'string' ? LanthornError.shortMessage(response.error) : '';
      var reason = said || TRANSPORT[status] || '';
      super('HTTP ' + status + (reason ? ': ' + reason : ''), {
        code: status, service: SERVICE, action: context.action,
        detail: context.detail === undefined ? response : context.detail
      });
      ['status', 'url', 'headers', 'error'].forEach(function (key) {
        if (key in response) this[key] = response[key];
      }, this);
      Object.defineProperty(this, 'response', { value: response, writable: true, configurable: true });
    }
  }
  HttpError.prototype.name = 'HttpError';

  function isResponse(value) {
    return value !== null && typeof value === 'object' && typeof value.status === 'number';
  }

  // The host answers a failed request with its response record; anything
  // else (the service missing, a refused argument) stays the LanthornError
  // execPromise made.
  function requestFailed(error) {
    if (error instanceof LanthornError && isResponse(error.detail)) {
      throw new HttpError(error.detail, { action: error.action });
    }
    throw error;
  }

  // ---- results

  function decodeData(responseType, data) {
    if (responseType === 'json') return data === '' ? null : JSON.parse(data);
    if (responseType === 'arraybuffer') return fromBase64(data);
    if (responseType === 'blob') {
      var buffer = fromBase64(data);
      return typeof root.Blob === 'function' ? new root.Blob([buffer]) : buffer;
    }
    return data;
  }

  function decodeResponse(action, responseType, response) {
    // Large bodies come as an ArrayBuffer already (fetched by reference).
    if (response && isBinary(response.data)) {
      if (responseType === 'blob' && typeof root.Blob === 'function') response.data = new root.Blob([response.data]);
      return response;
    }
    if (response && typeof response.data === 'string' && responseType !== 'text') {
      try {
        response.data = decodeData(responseType, response.data);
      } catch (e) {
        var record = { status: response.status, url: response.url, headers: response.headers, error: 'Could not parse JSON: ' + e.message };
        throw new HttpError(record, { action: action, detail: response });
      }
    }
    return response;
  }

  // ---- requests

  function sendRequest(url, options, success, failure) {
    options = options || {};
    var method = String(options.method || 'get').toLowerCase();
    var requestId = options.requestId != null ? Number(options.requestId) : nextRequestId++;
    var promise;
    if (DATALESS.indexOf(method) < 0 && WITH_DATA.indexOf(method) < 0) {
      promise = Promise.reject(new TypeError('lanthorn.http: unsupported method "' + method + '"'));
    } else {
      var serializer = options.serializer || 'urlencoded';
      var responseType = options.responseType || 'text';
      var headers = headerArgument(options.headers);
      var timeout = options.timeout != null ? Number(options.timeout) : DEFAULT_TIMEOUT_SECONDS;
      var follow = options.followRedirect !== false;
      var ready;
      if (DATALESS.indexOf(method) >= 0) {
        ready = Promise.resolve([url, headers, timeout, timeout, follow, responseType, requestId]);
      } else if (SERIALIZERS.indexOf(serializer) < 0) {
        ready = Promise.reject(new TypeError('lanthorn.http: unknown serializer "' + serializer + '"'));
      } else {
        ready = dataArgument(serializer, options.data).then(function (data) {
          return [url, data, serializer, headers, timeout, timeout, follow, responseType, requestId];
        });
      }
      promise = ready.then(function (args) {
        return lanthorn.execPromise(SERVICE, method, args).catch(requestFailed);
      }).then(function (response) {
        return decodeResponse(method, responseType, response);
      });
    }
    return withHandlers(promise, requestId, success, failure);
  }

  function withoutData(method) {
    return function (url, options, success, failure) {
      var o = Object.assign({}, options, { method: method });
      return sendRequest(url, o, success, failure);
    };
  }

  function withData(method) {
    return function (url, data, options, success, failure) {
      var o = Object.assign({}, options, { method: method, data: data });
      return sendRequest(url, o, success, failure);
    };
  }

  // ---- files

  function withHandlers(promise, requestId, success, failure) {
    promise.requestId = requestId;
    promise.abort = function () { return abort(requestId); };
    if (typeof success === 'function' || typeof failure === 'function') {
      promise.then(
        function (r) { if (typeof success === 'function') success(r); },
        function (e) { if (typeof failure === 'function') failure(e); });
    }
    return promise;
  }

  // files: one or more "file://" URLs, "ltnfile:" URLs or absolute paths
  // inside the app's folders; names: the form field of each.
  function uploadFiles(url, files, names, options, success, failure) {
    options = options || {};
    files = [].concat(files);
    names = [].concat(names);
    var requestId = options.requestId != null ? Number(options.requestId) : nextRequestId++;
    var responseType = options.responseType || 'text';
    var timeout = options.timeout != null ? Number(options.timeout) : DEFAULT_TIMEOUT_SECONDS;
    var args = [url, headerArgument(options.headers), files.map(String), names.map(String), timeout, timeout,
      options.followRedirect !== false, responseType, requestId];
    var promise = lanthorn.execPromise(SERVICE, 'uploadFiles', args).catch(requestFailed).then(function (response) {
      return decodeResponse('uploadFiles', responseType, response);
    });
    return withHandlers(promise, requestId, success, failure);
  }

  // Resolves { status, url, headers, file: entry } once the whole body is in
  // place; a failed or aborted download leaves an earlier file untouched.
  function downloadFile(url, filePath, options, success, failure) {
    options = options || {};
    var requestId = options.requestId != null ? Number(options.requestId) : nextRequestId++;
    var timeout = options.timeout != null ? Number(options.timeout) : DEFAULT_TIMEOUT_SECONDS;
    var args = [url, headerArgument(options.headers), String(filePath), timeout, timeout,
      options.followRedirect !== false, requestId];
    return withHandlers(lanthorn.execPromise(SERVICE, 'downloadFile', args).catch(requestFailed), requestId, success, failure);
  }

  function abort(requestId) {
    return lanthorn.execPromise(SERVICE, 'abort', [Number(requestId)]);
  }

  function setServerTrustMode(mode) {
    return lanthorn.execPromise(SERVICE, 'setServerTrustMode', [String(mode)]).then(function () {});
  }

  // mode "none" or "buffer"; for "buffer" options are { pkcs12: ArrayBuffer
  // or view, passphrase: string }.
  function setClientAuthMode(mode, options) {
    options = options || {};
    if (CLIENT_AUTH_MODES.indexOf(String(mode)) < 0) {
      return Promise.reject(new TypeError('lanthorn.http: unknown client authentication mode "' + mode + '"'));
    }
    var args = [String(mode), options.alias || '', options.pkcs12 || null, options.passphrase || ''];
    return lanthorn.execPromise(SERVICE, 'setClientAuthMode', args).then(function () {}, function (error) {
      if (error.detail == null) {
        throw LanthornError.from(error.detail, {
          service: SERVICE, action: 'setClientAuthMode', message: 'lanthorn.http: the client certificate could not be imported'
        });
      }
      throw error;
    });
  }

  lanthorn.define('lanthorn/http', function (require, exports, module) {
    module.exports = {
      sendRequest: sendRequest,
      get: withoutData('get'),
      delete: withoutData('delete'),
      head: withoutData('head'),
      options: withoutData('options'),
      post: withData('post'),
      put: withData('put'),
      patch: withData('patch'),
      uploadFiles: uploadFiles,
      uploadFile: uploadFiles,
      downloadFile: downloadFile,
      abort: abort,
      setServerTrustMode: setServerTrustMode,
      setClientAuthMode: setClientAuthMode,
      HttpError: HttpError
    };
  });
  lanthorn.http = lanthorn.require('lanthorn/http');
})(typeof window !== 'undefined' ? window : globalThis);
