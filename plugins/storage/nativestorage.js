/*
 * Page API of the "NativeStorage" service: values kept by the host, outside
 * the web view's own storage, written to disk before each promise resolves.
 * Load after lanthorn.js; defines lanthorn.nativeStorage.
 *
 *   await lanthorn.nativeStorage.setItem('settings', { theme: 'dark' });
 *   const settings = await lanthorn.nativeStorage.getItem('settings');
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('nativestorage.js: load lanthorn.js first');
  if (lanthorn.nativeStorage) return;

  var SERVICE = 'NativeStorage';
  var WRITE_FAILED = 1;
  var ITEM_NOT_FOUND = 2;
  var NULL_REFERENCE = 3;
  var JSON_ERROR = 5;
  var MESSAGES = {
    1: 'The value could not be written',
    2: 'No item under this key',
    3: 'The key or value was null',
    5: 'The stored text is not JSON'
  };

  class NativeStorageError extends lanthorn.LanthornError {}
  NativeStorageError.prototype.name = 'NativeStorageError';

  // What the host sent, under the LanthornError execPromise rejects with.
  function hostValue(error) {
    return error instanceof lanthorn.LanthornError ? error.detail : error;
  }

  function itemError(action, code, detail, cause) {
    return NativeStorageError.from(detail, {
      service: SERVICE, action: action, code: code, message: MESSAGES[code] || 'NativeStorage error ' + code, cause: cause
    });
  }

  function call(action, args) {
    return lanthorn.execPromise(SERVICE, action, args);
  }

  // The item actions answer failures with a number; the others with a text.
  // A text on an item action (the service missing, say) keeps code 1 and is
  // the message.
  function callItem(action, args) {
    return call(action, args).catch(function (error) {
      var detail = hostValue(error);
      if (typeof detail === 'number') throw itemError(action, detail, detail);
      throw NativeStorageError.from(detail, { service: SERVICE, action: action, code: WRITE_FAILED });
    });
  }

  function callTyped(action, args) {
    return call(action, args).catch(function (error) {
      throw NativeStorageError.from(hostValue(error), { service: SERVICE, action: action });
    });
  }

  lanthorn.nativeStorage = {
    WRITE_FAILED: WRITE_FAILED,
    ITEM_NOT_FOUND: ITEM_NOT_FOUND,
    NULL_REFERENCE: NULL_REFERENCE,
    JSON_ERROR: JSON_ERROR,
    NativeStorageError: NativeStorageError,

    // Any JSON value, stored as its JSON text. Resolves with the value.
    setItem: function (key, value) {
      var text = JSON.stringify(value);
      return callItem('setItem', [key, text === undefined ? null : text]).then(function () { return value; });
    },
    getItem: function (key) {
      return callItem('getItem', [key]).then(function (text) {
        try {
          return JSON.parse(text);
        } catch (e) {
          throw itemError('getItem', JSON_ERROR, text, e);
        }
      });
    },
    removeItem: function (key) { return callTyped('remove', [key]).then(function () {}); },
    keys: function () { return callTyped('keys', []); },
    // Empties the selected store (the suite after initWithSuiteName).
    clear: function () { return callTyped('clear', []).then(function () {}); },
    // Later calls use the named suite: a separate store.
    initWithSuiteName: function (suiteName) { return callTyped('initWithSuiteName', [suiteName]).then(function () {}); },

    putBoolean: function (key, value) { return callTyped('putBoolean', [key, value]); },
    getBoolean: function (key) { return callTyped('getBoolean', [key]); },
    putInt: function (key, value) { return callTyped('putInt', [key, value]); },
    getInt: function (key) { return callTyped('getInt', [key]); },
    putDouble: function (key, value) { return callTyped('putDouble', [key, value]); },
    getDouble: function (key) { return callTyped('getDouble', [key]); },
    putString: function (key, value) { return callTyped('putString', [key, value]); },
    getString: function (key) { return callTyped('getString', [key]); }
  };
})(typeof window !== 'undefined' ? window : globalThis);
