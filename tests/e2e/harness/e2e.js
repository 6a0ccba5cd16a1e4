// Page-side harness for end-to-end tests in the real host. Cases run one
// after another once the bridge is ready; each result goes to the host's log
// as "E2E PASS <case>" or "E2E FAIL <case>: <why>", then "E2E DONE" and the
// host quits. Set `e2e.manual = true` before deviceready to drive it yourself.
(function () {
  'use strict';
  var cases = [];

  function hooks(action, args) {
    return lanthorn.execPromise('TestHooks', action, args || []);
  }
  function describe(v) {
    try { return JSON.stringify(v); } catch (e) { return String(v); }
  }
  function fail(message) { throw new Error(message); }
  // Objects with their keys sorted, so key order does not count.
  function canonical(v) {
    if (Array.isArray(v)) return v.map(canonical);
    if (v && typeof v === 'object') {
      var out = {};
      Object.keys(v).sort().forEach(function (k) { out[k] = canonical(v[k]); });
      return out;
    }
    return v;
  }
  var serverInfo = null;

  var e2e = {
    manual: false,
    hooks: hooks,
    log: function (line) { return hooks('log', [line]); },
    test: function (name, fn, timeoutMs) { cases.push({ name: name, fn: fn, timeout: timeoutMs || 15000 }); },
    assert: function (cond, message) { if (!cond) fail(message || 'assertion failed'); },
    equal: function (actual, expected, message) {
      if (actual !== expected) fail((message ? message + ': ' : '') + 'expected ' + describe(expected) + ', got ' + describe(actual));
    },
    deepEqual: function (actual, expected, message) {
      if (describe(actual) !== describe(expected)) fail((message ? message + ': ' : '') + 'expected ' + describe(expected) + ', got ' + describe(actual));
    },
    sleep: function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); },
    // `predicate` may return a value or a promise of one.
    waitFor: function (predicate, timeoutMs, what) {
      var limit = Date.now() + (timeoutMs || 5000);
      return new Promise(function (resolve, reject) {
        (function poll() {
          Promise.resolve().then(predicate).catch(function () { return false; }).then(function (value) {
            if (value) return resolve(value);
            if (Date.now() > limit) return reject(new Error('timed out waiting for ' + (what || 'a condition')));
            setTimeout(poll, 20);
          });
        })();
      });
    },
    pass: function (name) { return e2e.log('E2E PASS ' + name); },
    fail: function (name, why) { return e2e.log('E2E FAIL ' + name + ': ' + String(why).replace(/\n/g, ' ')); },
    done: function () {
      return e2e.log('E2E DONE').then(function () { return hooks('quit', [0]); });
    },
    run: async function () {
      for (var i = 0; i < cases.length; i++) {
        var c = cases[i];
        try {
          await Promise.race([
            Promise.resolve().then(c.fn),
            new Promise(function (_, reject) { setTimeout(function () { reject(new Error('timed out')); }, c.timeout); }),
          ]);
          await e2e.pass(c.name);
        } catch (err) {
          await e2e.fail(c.name, err && err.message ? err.message : err);
        }
      }
      await e2e.done();
    },
    // Persists across reloads of the page (for multi-step cases).
    state: function (key, value) {
      if (arguments.length > 1) localStorage.setItem('e2e:' + key, JSON.stringify(value));
      var raw = localStorage.getItem('e2e:' + key);
      return raw === null ? undefined : JSON.parse(raw);
    },
    server: function () {
      if (!serverInfo) serverInfo = fetch('e2e-server.json').then(function (r) { return r.json(); });
      return serverInfo;
    },
    // GET /<what>?<params> on the application's test server, as JSON.
    inspect: function (what, params) {
      return e2e.server().then(function (info) {
        return fetch('http://127.0.0.1:' + info.port + '/' + what + '?' + new URLSearchParams(params));
      }).then(function (r) { return r.json(); });
    },
    // A promise's outcome as a value: {ok, value}.
    settle: function (p) {
      return Promise.resolve(p).then(function (v) { return { ok: true, value: v }; },
        function (e) { return { ok: false, value: e }; });
    },
    // The outcome of a raw execPromise call as the host answered it: a
    // failure must be a LanthornError of `service` holding the host's value
    // (on `detail`), and that value is what comes back.
    settleRaw: function (p, service) {
      return e2e.settle(p).then(function (r) {
        if (r.ok) return r;
        var e = r.value, value = e.detail;
        e2e.assert(e instanceof lanthorn.LanthornError, 'a LanthornError: ' + e);
        e2e.equal(e.service, service);
        if (typeof value === 'string') e2e.equal(e.message, value);
        if (typeof value === 'number') e2e.equal(e.code, value);
        if (value && typeof value === 'object') e2e.deepEqual([e.code, e.message], [value.code, value.message]);
        return { ok: false, value: value };
      });
    },
    // Writes a file of the origin-private file system with a writable
    // stream, the way the README tells applications to (WebKitGTK's
    // synchronous access handles do not work).
    writeFile: async function (handle, text) {
      e2e.assert(typeof handle.createWritable === 'function', 'FileSystemFileHandle.createWritable');
      var w = await handle.createWritable();
      await w.write(text);
      return w.close();
    },
    // deepEqual where object keys may come in any order.
    sameUnordered: function (actual, expected, message) {
      e2e.deepEqual(canonical(actual), canonical(expected), message);
    },
  };
  window.e2e = e2e;
  document.addEventListener('deviceready', function () {
    if (!e2e.manual) e2e.run();
  });
})();
