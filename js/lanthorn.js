/*
 * Lanthorn page-side bridge. Loaded with a plain <script> tag; defines
 * window.lanthorn and talks to the native host through the WebKit script
 * message handler "lanthorn".
 */
(function (root) {
  'use strict';

  // A second copy of this file must not drop callbacks the first one holds.
  if (root.lanthorn && typeof root.lanthorn.require === 'function') return;

  var UNAVAILABLE = 'lanthorn: native bridge unavailable';
  var INIT_TIMEOUT_MS = 5000;

  // ---- Base64. Large payloads (downloads, file contents) travel as tens of
  // megabytes of Base64, so the engine's own codec (or atob/btoa) is used
  // when there is one; the loops below serve hosts that have neither.

  var ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var LOOKUP = {};
  for (var a = 0; a < ALPHABET.length; a++) LOOKUP[ALPHABET.charAt(a)] = a;
  LOOKUP['-'] = 62; // tolerate the URL-safe alphabet too
  LOOKUP['_'] = 63;

  function encodeBase64(bytes) {
    if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
    if (typeof root.btoa === 'function') {
      var chunks = [];
      for (var c = 0; c < bytes.length; c += 0x8000) {
        chunks.push(String.fromCharCode.apply(null, bytes.subarray(c, c + 0x8000)));
      }
      return root.btoa(chunks.join(''));
    }
    var parts = [];
    var i = 0;
    var n;
    for (; i + 2 < bytes.length; i += 3) {
      n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      parts.push(ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + ALPHABET[n & 63]);
    }
    var rest = bytes.length - i;
    if (rest === 1) {
      n = bytes[i] << 16;
      parts.push(ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + '==');
    } else if (rest === 2) {
      n = (bytes[i] << 16) | (bytes[i + 1] << 8);
      parts.push(ALPHABET[n >> 18] + ALPHABET[(n >> 12) & 63] + ALPHABET[(n >> 6) & 63] + '=');
    }
    return parts.join('');
  }

  // Returns an ArrayBuffer; the fallback skips padding and whitespace.
  function decodeBase64(text) {
    text = String(text);
    if (typeof Uint8Array.fromBase64 === 'function') {
      try { return Uint8Array.fromBase64(text).buffer; } catch (e) { /* the tolerant decoder below */ }
    }
    if (typeof root.atob === 'function') {
      try {
        var binary = root.atob(text);
        var bytes = new Uint8Array(binary.length);
        for (var k = 0; k < binary.length; k++) bytes[k] = binary.charCodeAt(k);
        return bytes.buffer;
      } catch (e) { /* the tolerant decoder below */ }
    }
    var clean = text.replace(/[^A-Za-z0-9+/_-]/g, '');
    var out = new Uint8Array(Math.floor((clean.length * 6) / 8));
    var acc = 0;
    var bits = 0;
    var j = 0;
    for (var i = 0; i < clean.length; i++) {
      acc = ((acc << 6) | LOOKUP[clean.charAt(i)]) & 0xffffff;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out[j++] = (acc >> bits) & 0xff;
      }
    }
    return out.buffer;
  }

  // ---- Argument and result conversion

  // toString instead of instanceof so buffers from other frames/realms count.
  function isBinary(value) {
    return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === '[object ArrayBuffer]';
  }

  function bytesOf(value) {
    return ArrayBuffer.isView(value)
      ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
      : new Uint8Array(value);
  }

  function isBlob(value) {
    return typeof root.Blob === 'function' && value instanceof root.Blob;
  }

  // ---- The byte road. Once the host has said where (see the announcement
  // below), large binary arguments are sent ahead as a request body and the
  // command names them; large binary results come back as references that
  // are fetched before the callback runs. Below the threshold, and with a
  // host that has not answered, bytes travel as Base64 in the message.

  var BYTE_THRESHOLD = 64 * 1024;
  var byteRoad = null; // the URL bytes are posted to and referred from

  // The body is always a buffer: the host does not take Blob bodies.
  function sendAhead(body) {
    var init = { method: 'POST', body: body, cache: 'no-store', headers: { 'Content-Type': 'application/x-lanthorn-bytes' } };
    return root.fetch(byteRoad, init).then(function (response) {
      if (!response.ok) throw new Error('the host answered ' + response.status);
      return response.text();
    }).then(function (id) { return { LTNType: 'ArrayBuffer', ref: id }; });
  }

  function base64Object(bytes) {
    return { LTNType: 'ArrayBuffer', data: encodeBase64(bytes) };
  }

  // A lone UTF-16 surrogate has no UTF-8 form, and the host would refuse the
  // whole message for one; it becomes U+FFFD, as TextEncoder makes it.
  var SURROGATES = /[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g;
  function wellFormedString(s) {
    if (typeof s.isWellFormed === 'function') return s.isWellFormed() ? s : s.toWellFormed();
    return s.replace(SURROGATES, function (m) { return m.length === 2 ? m : '\uFFFD'; });
  }

  // Strings anywhere in plain arrays and objects, keys included. What is
  // unchanged stays the same object; anything else (buffers, class
  // instances with toJSON) is left to the serialiser.
  function wellFormed(value, depth) {
    if (typeof value === 'string') return wellFormedString(value);
    if (value === null || typeof value !== 'object' || depth > 64) return value;
    var copy = null;
    if (Array.isArray(value)) {
      for (var i = 0; i < value.length; i++) {
        var item = wellFormed(value[i], depth + 1);
        if (item !== value[i]) {
          if (!copy) copy = value.slice();
          copy[i] = item;
        }
      }
      return copy || value;
    }
    // Plain objects of any realm: their prototype is an Object.prototype.
    var proto = Object.getPrototypeOf(value);
    if (proto !== null && Object.getPrototypeOf(proto) !== null) return value;
    var keys = Object.keys(value);
    var changed = false;
    var entries = keys.map(function (key) {
      var k = wellFormedString(key);
      var v = wellFormed(value[key], depth + 1);
      if (k !== key || v !== value[key]) changed = true;
      return [k, v];
    });
    if (!changed) return value;
    copy = {};
    entries.forEach(function (entry) { copy[entry[0]] = entry[1]; });
    return copy;
  }

  // Only top-level arguments are converted; the host does not look deeper.
  // Returns the arguments, or a promise of them when bytes must be read or
  // sent first. fetch() copies a buffer's bytes at once, so a page that
  // changes its buffer after the call does not change what is sent.
  function encodeArgs(args) {
    if (args == null) args = [];
    else if (!Array.isArray(args)) args = [args];
    var waits = false;
    var encoded = args.map(function (arg) {
      if (isBlob(arg)) {
        waits = true;
        var road = byteRoad;
        return arg.arrayBuffer().then(function (buffer) {
          var bytes = new Uint8Array(buffer);
          return road && bytes.length >= BYTE_THRESHOLD ? sendAhead(bytes) : base64Object(bytes);
        });
      }
      if (!isBinary(arg)) return wellFormed(arg, 0);
      if (byteRoad && arg.byteLength >= BYTE_THRESHOLD) {
        waits = true;
        return sendAhead(bytesOf(arg));
      }
      return base64Object(bytesOf(arg));
    });
    return waits ? Promise.all(encoded) : encoded;
  }

  function decodeOne(message) {
    if (message && message.LTNType === 'ArrayBuffer') return decodeBase64(message.data);
    return message;
  }

  function isMultiPart(message) {
    return !!message && message.LTNType === 'MultiPart' && Array.isArray(message.messages);
  }

  // ---- Commands to the host

  var callbacks = new Map(); // id -> function (ok, values, multi)
  var callbackCounter = 0;
  var evalDepth = 0;
  var queue = [];
  // Commands behind one whose bytes are still on their way keep their order.
  var outbox = []; // { command, ready, error }

  function nativeHandler() {
    var webkit = root.webkit;
    var handler = webkit && webkit.messageHandlers && webkit.messageHandlers.lanthorn;
    return handler && typeof handler.postMessage === 'function' ? handler : null;
  }

  // The host only accepts [A-Za-z0-9._-]{0,100}. Pages call few services,
  // so each one's cleaned prefix is worked out once.
  var idPrefixes = new Map();
  function nextCallbackId(service) {
    callbackCounter += 1;
    var prefix = idPrefixes.get(service);
    if (prefix === undefined) {
      prefix = String(service).replace(/[^A-Za-z0-9._-]/g, '').slice(0, 80);
      if (idPrefixes.size < 256) idPrefixes.set(service, prefix);
    }
    return prefix + callbackCounter;
  }

  function report(what, error) {
    console.error('lanthorn: exception in ' + what + ': ' + ((error && error.stack) || error));
  }

  // A command that never reached the host: its callback hears why.
  function failCommand(onResult, why) {
    try { onResult(false, [why], false); } catch (e) { report('fail callback', e); }
  }

  function send(service, action, args, onResult) {
    var handler = nativeHandler();
    if (!handler) {
      if (onResult) setTimeout(function () { failCommand(onResult, UNAVAILABLE); }, 0);
      return;
    }
    var id = onResult ? nextCallbackId(service) : 'INVALID';
    var encoded = encodeArgs(args);
    var command = [id, wellFormedString(String(service)), wellFormedString(String(action)), encoded];
    if (onResult) callbacks.set(id, onResult);
    if (typeof encoded.then === 'function' || outbox.length > 0) {
      var entry = { command: command, ready: !encoded.then, error: null };
      outbox.push(entry);
      if (encoded.then) {
        encoded.then(function (ready) {
          command[3] = ready;
        }, function (error) {
          entry.error = error;
        }).then(function () {
          entry.ready = true;
          flushOutbox();
        });
      }
      return;
    }
    post(handler, command);
  }

  function post(handler, command) {
    if (evalDepth > 0) {
      queue.push(command);
      return;
    }
    try {
      handler.postMessage(command);
    } catch (e) {
      callbacks.delete(command[0]);
      throw e;
    }
  }

  function flushOutbox() {
    while (outbox.length > 0 && outbox[0].ready) {
      var entry = outbox.shift();
      var id = entry.command[0];
      var handler = nativeHandler();
      if (entry.error || !handler) {
        var onResult = callbacks.get(id);
        callbacks.delete(id);
        var why = entry.error ? 'lanthorn: could not send the bytes of an argument: ' + (entry.error.message || entry.error) : UNAVAILABLE;
        if (onResult) failCommand(onResult, why);
        else console.error(why);
        continue;
      }
      try { post(handler, entry.command); } catch (e) { report('posting ' + entry.command[1] + '.' + entry.command[2], e); }
    }
  }

  function exec(success, fail, service, action, args) {
    var wantsAnswer = typeof success === 'function' || typeof fail === 'function';
    send(service, action, args, wantsAnswer ? function (ok, values) {
      var fn = ok ? success : fail;
      if (typeof fn === 'function') fn.apply(null, values);
    } : null);
  }

  function execPromise(service, action, args) {
    // A promise settles once; later keep-callback results are no-ops.
    return new Promise(function (resolve, reject) {
      send(service, action, args, function (ok, values, multi) {
        var value = multi ? values : values[0];
        if (ok) resolve(value);
        else reject(LanthornError.from(value, { service: service, action: action }));
      });
    });
  }

  // ---- Errors of the promise APIs. The callback form keeps handing over
  // what the host sent; promises reject with one class that keeps it on
  // `detail`.

  var MESSAGE_LIMIT = 200;

  // One line of at most MESSAGE_LIMIT characters: a host's text may be a
  // whole page of HTML or a stack. A page is named by its title, else by
  // its text without tags.
  function shortMessage(text) {
    text = String(text);
    if (/^\s*</.test(text)) {
      var title = /<title[^>]*>([^<]*)</i.exec(text);
      text = title && /\S/.test(title[1]) ? title[1] : text.replace(/<[^>]*>/g, ' ');
    }
    var lines = text.split(/\r?\n|\r/);
    var line = '';
    for (var i = 0; i < lines.length && !line; i++) line = lines[i].replace(/\s+/g, ' ').trim();
    return line.length > MESSAGE_LIMIT ? line.slice(0, MESSAGE_LIMIT - 1) + '\u2026' : line;
  }

  function hidden(object, key, value) {
    Object.defineProperty(object, key, { value: value, enumerable: false, writable: true, configurable: true });
  }

  // fields: {code, service, action, detail, cause}. Only `code` is
  // enumerable, so Object.keys and JSON.stringify show a service's own
  // fields, which subclasses add after it, in their order.
  class LanthornError extends Error {
    constructor(message, fields) {
      fields = fields || {};
      super((message != null && shortMessage(message)) || 'lanthorn: the call failed');
      this.code = fields.code === undefined ? null : fields.code;
      hidden(this, 'service', fields.service == null ? null : String(fields.service));
      hidden(this, 'action', fields.action == null ? null : String(fields.action));
      hidden(this, 'detail', fields.detail);
      if (fields.cause !== undefined) hidden(this, 'cause', fields.cause);
    }

    // The error for what the host sent (a text, a number, {code, message},
    // anything or nothing); context: {service, action, code, message,
    // cause}, whose code and message win over those read from detail.
    static from(detail, context) {
      context = context || {};
      var code = null;
      var message = null;
      if (typeof detail === 'string') message = detail;
      else if (typeof detail === 'number') code = detail;
      else if (detail !== null && typeof detail === 'object') {
        if (typeof detail.code === 'number' || typeof detail.code === 'string') code = detail.code;
        if (typeof detail.message === 'string' && detail.message !== '') message = detail.message;
      }
      if (context.code !== undefined) code = context.code;
      if (context.message != null) message = context.message;
      if (message == null || !/\S/.test(message)) {
        var where = context.service != null ? String(context.service) + (context.action != null ? '.' + context.action : '') : 'the call';
        message = where + ' failed' + (code !== null ? ' (code ' + code + ')' : '');
      }
      return new this(message, { code: code, service: context.service, action: context.action, detail: detail, cause: context.cause });
    }
  }
  LanthornError.prototype.name = 'LanthornError';
  LanthornError.shortMessage = shortMessage;

  // ---- Results from the host

  // Results behind one whose bytes are being fetched wait for it.
  var inbox = []; // { args, ready }

  function nativeCallback(id, status, message, keep) {
    var marked = !!message && message.LTNType === 'ByteReferences';
    if (!marked && inbox.length === 0) {
      deliver(id, status, message, keep);
      return;
    }
    var entry = { args: [id, status, marked ? message.message : message, keep], ready: !marked };
    inbox.push(entry);
    if (!marked) return;
    fetchReferences(entry.args, 2, 0).catch(function (error) {
      entry.args[1] = 9;
      entry.args[2] = 'lanthorn: could not read the bytes of a result: ' + ((error && error.message) || error);
      entry.args[3] = false;
    }).then(function () {
      entry.ready = true;
      while (inbox.length > 0 && inbox[0].ready) deliver.apply(null, inbox.shift().args);
    });
  }

  // Replaces every reference under holder[key] by the fetched ArrayBuffer.
  function fetchReferences(holder, key, depth) {
    var value = holder[key];
    if (!value || typeof value !== 'object' || depth > 64) return Promise.resolve();
    if (value.LTNType === 'ArrayBuffer' && typeof value.ref === 'string') {
      return root.fetch(value.ref, { cache: 'no-store' }).then(function (response) {
        if (!response.ok) throw new Error('the host answered ' + response.status);
        return response.arrayBuffer();
      }).then(function (buffer) { holder[key] = buffer; });
    }
    return Promise.all(Object.keys(value).map(function (k) { return fetchReferences(value, k, depth + 1); }));
  }

  function deliver(id, status, message, keep) {
    var onResult = callbacks.get(id);
    if (!onResult) return;
    status = Number(status);
    if (!keep) callbacks.delete(id);
    // Status 0 with keep and no message is the host saying "more will come";
    // there is nothing to hand over, so the success callback is not called.
    if (status === 0 && keep && message == null) return;
    var ok = status === 0 || status === 1;
    var multi = isMultiPart(message);
    var values = multi ? message.messages.map(decodeOne) : [decodeOne(message)];
    try {
      onResult(ok, values, multi);
    } catch (e) {
      report((ok ? 'success' : 'fail') + ' callback ' + id, e);
    }
  }

  // A large result arrives in slices: the parts are kept until the closing
  // call joins them (and parses them when the result is not a plain string).
  var parts = new Map(); // id -> [text]

  function nativeCallbackPart(id, text) {
    if (!callbacks.has(id)) return;
    var list = parts.get(id);
    if (!list) parts.set(id, (list = []));
    list.push(text);
  }

  function nativeCallbackJoined(id, status, isJson, keep) {
    var list = parts.get(id) || [];
    parts.delete(id);
    if (!callbacks.has(id)) return;
    var message = list.join('');
    if (isJson) {
      try {
        message = JSON.parse(message);
      } catch (e) {
        report('joining the result for ' + id, e);
        return;
      }
    }
    nativeCallback(id, status, message, keep);
  }

  // Commands issued while fn runs travel back as the return value instead of
  // separate posts. If fn throws, the queue is posted so nothing is lost.
  function nativeEvalAndFetch(fn) {
    evalDepth += 1;
    var threw = true;
    try {
      fn();
      threw = false;
    } finally {
      evalDepth -= 1;
      if (evalDepth === 0 && threw) postQueued();
    }
    return evalDepth === 0 ? nativeFetchMessages() : null;
  }

  function nativeFetchMessages() {
    if (queue.length === 0) return null;
    var text = JSON.stringify(queue);
    queue = [];
    return text;
  }

  function postQueued() {
    var pending = queue;
    var handler = nativeHandler();
    queue = [];
    pending.forEach(function (command) {
      try { handler.postMessage(command); } catch (e) { report('posting ' + command[1] + '.' + command[2], e); }
    });
  }

  // One result as [id, status, message, keep], for a host told below that
  // this page side takes it. Through exec.nativeCallback, so a page that
  // watches results there still sees every one.
  function nativeResult(result) {
    if (!Array.isArray(result)) return;
    exec.nativeCallback(result[0], result[1], result[2], result[3]);
  }

  exec.nativeCallback = nativeCallback;
  exec.nativeCallbackPart = nativeCallbackPart;
  exec.nativeCallbackJoined = nativeCallbackJoined;
  exec.nativeEvalAndFetch = nativeEvalAndFetch;
  exec.nativeFetchMessages = nativeFetchMessages;

  // ---- Modules

  var modules = new Map();

  function define(id, factory) {
    if (typeof factory !== 'function') throw new TypeError('lanthorn.define: factory for "' + id + '" is not a function');
    if (modules.has(id)) throw new Error('lanthorn.define: module "' + id + '" is already defined');
    modules.set(id, { factory: factory, module: null });
  }

  function require(id) {
    var entry = modules.get(id);
    if (!entry) throw new Error('lanthorn.require: module "' + id + '" is not defined');
    if (!entry.module) {
      // Set before running the factory so circular requires see partial exports.
      entry.module = { id: id, exports: {} };
      try {
        entry.factory(require, entry.module.exports, entry.module);
      } catch (e) {
        entry.module = null;
        throw e;
      }
    }
    return entry.module.exports;
  }

  define('lanthorn/exec', function (req, exports, module) { module.exports = exec; });

  // ---- Events

  function createEvent(type, data) {
    var event = new Event(type, { bubbles: false, cancelable: false });
    if (data && typeof data === 'object') {
      Object.keys(data).forEach(function (key) {
        try { event[key] = data[key]; } catch (e) { /* read-only Event field such as "type" */ }
      });
    }
    return event;
  }

  // Detached (the default) dispatch runs page handlers after the host's
  // evaluate call returns; 'pause' passes bNoDetach so handlers run before
  // the host suspends. Events still reach the page in the order they were
  // fired: an undetached one first delivers those still waiting.
  var detachedEvents = [];

  function deliverDetachedEvents() {
    while (detachedEvents.length) root.document.dispatchEvent(detachedEvents.shift());
  }

  function fireDocumentEvent(type, data, bNoDetach) {
    var event = createEvent(type, data);
    if (bNoDetach) {
      deliverDetachedEvents();
      return root.document.dispatchEvent(event);
    }
    detachedEvents.push(event);
    setTimeout(deliverDetachedEvents, 0);
    return true;
  }

  function fireWindowEvent(type, data) {
    return root.dispatchEvent(createEvent(type, data));
  }

  // ---- deviceready

  var readyEvent = null;
  var domReady = false;
  var pendingInits = new Set();
  var initTimer = null;
  var resolveReady;
  var ready = new Promise(function (resolve) { resolveReady = resolve; });

  function tryFireDeviceReady() {
    if (readyEvent || !domReady) return;
    if (pendingInits.size > 0) {
      if (initTimer === null) initTimer = setTimeout(giveUpWaiting, INIT_TIMEOUT_MS);
      return;
    }
    if (!nativeHandler()) {
      console.warn(UNAVAILABLE + '; deviceready will not fire');
      return;
    }
    if (initTimer !== null) clearTimeout(initTimer);
    readyEvent = createEvent('deviceready');
    root.document.dispatchEvent(readyEvent);
    resolveReady();
  }

  function giveUpWaiting() {
    console.warn('lanthorn: deviceready fired after ' + INIT_TIMEOUT_MS + ' ms without: ' + Array.from(pendingInits).join(', '));
    pendingInits.clear();
    tryFireDeviceReady();
  }

  function initializationComplete(name) {
    pendingInits.delete(name);
    tryFireDeviceReady();
  }

  function waitForInitialization(name) {
    pendingInits.add(name);
    return function () { initializationComplete(name); };
  }

  // deviceready is sticky: late listeners get it once, asynchronously.
  function makeStickyListeners(doc) {
    var add = doc.addEventListener;
    doc.addEventListener = function (type, listener, options) {
      if (type === 'deviceready' && readyEvent && listener) {
        Promise.resolve().then(function () {
          if (typeof listener === 'function') listener.call(doc, readyEvent);
          else listener.handleEvent(readyEvent);
        });
        return;
      }
      return add.call(this, type, listener, options);
    };
  }

  function onDomReady() {
    domReady = true;
    tryFireDeviceReady();
  }

  // ---- What this page side understands beyond the plain contract; the host
  // uses none of it until told (and forgets it with each new page).

  // The host answers with where the byte road is, when it has one. The
  // callback id stays out of the page's own numbering.
  (function announce() {
    var handler = nativeHandler();
    if (!handler) return;
    var id = 'LanthornBridge0';
    callbacks.set(id, function (ok, values) {
      var road = ok && values[0] && values[0].byteReferences;
      if (typeof road === 'string' && typeof root.fetch === 'function') byteRoad = road;
    });
    post(handler, [id, 'LanthornBridge', 'announce', [{
      slicedResults: true,
      byteReferences: typeof root.fetch === 'function',
      resultsReturnNothing: true, // callbacks post their commands; nativeCallback returns nothing
      resultArrays: true // lanthorn.nativeResult([id, status, message, keep])
    }]]);
  })();

  makeStickyListeners(root.document);
  if (root.document.readyState === 'loading') {
    root.document.addEventListener('DOMContentLoaded', onDomReady, { once: true });
  } else {
    // Let scripts after this one register listeners and waits first.
    setTimeout(onDomReady, 0);
  }

  root.lanthorn = {
    version: '6.2.0',
    platformId: 'linux',
    exec: exec,
    execPromise: execPromise,
    LanthornError: LanthornError,
    define: define,
    require: require,
    ready: ready,
    fireDocumentEvent: fireDocumentEvent,
    fireWindowEvent: fireWindowEvent,
    waitForInitialization: waitForInitialization,
    initializationComplete: initializationComplete,
    // Shared with the page-side plugin scripts.
    base64: {
      encode: function (data) { return encodeBase64(bytesOf(data)); },
      decode: decodeBase64
    }
  };
  // Where the host sends results once told resultArrays: a fixed path, so
  // the engine reads each result script as JSON instead of compiling it.
  Object.defineProperty(root.lanthorn, 'nativeResult', { value: nativeResult });
  // lanthorn run --screenshot: a page that calls waitForScreenshot() before
  // its load ends is photographed once it calls screenshotReady(), not at
  // load. Without --screenshot both do nothing.
  root.lanthorn.waitForScreenshot = function () { exec(null, null, 'LanthornBridge', 'screenshotWait', []); };
  root.lanthorn.screenshotReady = function () { exec(null, null, 'LanthornBridge', 'screenshotReady', []); };
})(typeof window !== 'undefined' ? window : globalThis);
