/*
 * Page API of the "InAppBrowser" and "SafariViewController" services. Load
 * after lanthorn.js; defines lanthorn.inAppBrowser and
 * lanthorn.safariViewController.
 *
 *   var ref = lanthorn.inAppBrowser.open('https://example.org/', '_blank', 'location=no');
 *   ref.addEventListener('loadstop', function (e) { console.log('loaded ' + e.url); });
 *   ref.executeScript({ code: 'document.title' }).then(function (r) { console.log(r[0]); });
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('inappbrowser.js: load lanthorn.js first');
  if (lanthorn.inAppBrowser) return;

  var SERVICE = 'InAppBrowser';
  var EVENTS = ['loadstart', 'loadstop', 'loaderror', 'beforeload', 'message', 'exit'];

  function error(value, action) {
    return lanthorn.LanthornError.from(value, { service: SERVICE, action: action });
  }

  // One injection: resolves with the host's array, rejects with its error;
  // a callback given as well hears the array.
  function inject(action, source, callback) {
    var promise = lanthorn.execPromise(SERVICE, action, [source]);
    if (typeof callback === 'function') {
      promise.then(function (result) { callback(result); }, function () {});
    }
    return promise;
  }

  function BrowserRef() {
    this._listeners = {};
    var self = this;
    EVENTS.forEach(function (type) { self._listeners[type] = []; });
  }

  BrowserRef.prototype._dispatch = function (event) {
    if (!event || typeof event !== 'object' || !this._listeners[event.type]) return;
    this._listeners[event.type].slice().forEach(function (listener) {
      try {
        listener.call(null, event);
      } catch (e) {
        console.error('lanthorn.inAppBrowser: a ' + event.type + ' listener failed: ' + ((e && e.stack) || e));
      }
    });
  };
  BrowserRef.prototype.addEventListener = function (type, listener) {
    if (this._listeners[type] && typeof listener === 'function') this._listeners[type].push(listener);
  };
  BrowserRef.prototype.removeEventListener = function (type, listener) {
    var list = this._listeners[type];
    if (!list) return;
    var i = list.indexOf(listener);
    if (i >= 0) list.splice(i, 1);
  };
  BrowserRef.prototype.close = function () { lanthorn.exec(null, null, SERVICE, 'close', []); };
  BrowserRef.prototype.show = function () { lanthorn.exec(null, null, SERVICE, 'show', []); };
  BrowserRef.prototype.hide = function () { lanthorn.exec(null, null, SERVICE, 'hide', []); };
  // Lets a navigation held by beforeload go on.
  BrowserRef.prototype._loadAfterBeforeload = function (url) {
    lanthorn.exec(null, null, SERVICE, 'loadAfterBeforeload', [url]);
  };
  // details: {code: "..."} or {file: "url"}; resolves with [result] or [].
  BrowserRef.prototype.executeScript = function (details, callback) {
    details = details || {};
    if (details.code !== undefined) return inject('injectScriptCode', String(details.code), callback);
    if (details.file !== undefined) return inject('injectScriptFile', String(details.file), callback);
    return Promise.reject(new TypeError('executeScript needs {code} or {file}'));
  };
  BrowserRef.prototype.insertCSS = function (details, callback) {
    details = details || {};
    if (details.code !== undefined) return inject('injectStyleCode', String(details.code), callback);
    if (details.file !== undefined) return inject('injectStyleFile', String(details.file), callback);
    return Promise.reject(new TypeError('insertCSS needs {code} or {file}'));
  };

  lanthorn.inAppBrowser = {
    // target: "_self" (this page's web view), "_system" (the desktop's
    // browser) or "_blank" (the browser window, also any other text).
    // options: "key=value,..." (location, toolbar, toolbarposition,
    // closebuttoncaption, hidden, beforeload, clearcache, ...).
    open: function (url, target, options) {
      var ref = new BrowserRef();
      var dispatch = function (event) { ref._dispatch(event); };
      lanthorn.exec(dispatch, function (value) {
        if (value && typeof value === 'object' && value.type) dispatch(value);
        else console.error('lanthorn.inAppBrowser: ' + error(value, 'open').message);
      }, SERVICE, 'open', [url === undefined || url === null ? url : String(url), target || '_self', options || '']);
      return ref;
    }
  };

  lanthorn.safariViewController = {
    isAvailable: function () { return lanthorn.execPromise('SafariViewController', 'isAvailable', []); },
    // Resolves on "opened"; onEvent hears {event: "opened"|"loaded"|"closed"}.
    show: function (options, onEvent) {
      return new Promise(function (resolve, reject) {
        var first = true;
        lanthorn.exec(function (event) {
          if (first) resolve(event);
          first = false;
          if (typeof onEvent === 'function') onEvent(event);
        }, function (value) {
          if (first) reject(lanthorn.LanthornError.from(value, { service: 'SafariViewController', action: 'show' }));
          first = false;
        }, 'SafariViewController', 'show', [options || {}]);
      });
    },
    hide: function () { return lanthorn.execPromise('SafariViewController', 'hide', []); }
  };
})(typeof window !== 'undefined' ? window : globalThis);
