/*
 * Page API of the "Connection" service. Load after lanthorn.js; defines
 * lanthorn.connection, whose `type` is filled before deviceready and kept
 * current as the connection changes.
 *
 *   lanthorn.connection.onChange((type) => console.log('now ' + type));
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('connection.js: load lanthorn.js first');
  if (lanthorn.connection) return;

  var types = Object.freeze({
    UNKNOWN: 'unknown',
    NONE: 'none',
    WIFI: 'wifi',
    CELL_2G: '2g',
    CELL_3G: '3g',
    CELL_4G: '4g',
    CELLULAR: 'cellular'
  });

  var listeners = [];

  function changedTo(type) {
    if (type === connection.type) return;
    connection.type = type;
    listeners.slice().forEach(function (listener) {
      try {
        listener(type);
      } catch (e) {
        console.error('lanthorn.connection: a change listener failed: ' + ((e && e.stack) || e));
      }
    });
  }

  var connection = {
    types: types,
    // One of `types`; null until the host has answered (or when it cannot).
    type: null,
    // Resolves with the current type. The host sends later changes to the
    // latest such call only, so every call takes the stream over.
    getInfo: function () {
      return new Promise(function (resolve, reject) {
        var first = true;
        lanthorn.exec(function (type) {
          changedTo(type);
          if (first) resolve(type);
          first = false;
        }, function (error) {
          if (first) reject(lanthorn.LanthornError.from(error, { service: 'Connection', action: 'getConnectionInfo' }));
          first = false;
        }, 'Connection', 'getConnectionInfo', []);
      });
    },
    // Calls `listener(type)` on every change of `type`; returns a function
    // that stops it.
    onChange: function (listener) {
      if (typeof listener !== 'function') throw new TypeError('lanthorn.connection.onChange: a function is needed');
      listeners.push(listener);
      return function () {
        var at = listeners.indexOf(listener);
        if (at >= 0) listeners.splice(at, 1);
      };
    }
  };

  lanthorn.connection = connection;

  // deviceready waits until the type is known (or known to be unavailable).
  var done = lanthorn.waitForInitialization('connection');
  connection.getInfo().then(done, function (error) {
    console.error('lanthorn.connection: ' + error);
    done();
  });
})(typeof window !== 'undefined' ? window : globalThis);
