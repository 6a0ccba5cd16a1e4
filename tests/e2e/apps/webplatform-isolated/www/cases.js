// CrossOriginIsolated: the application's pages share memory with their
// workers (SharedArrayBuffer, shared WebAssembly memory, Atomics); a foreign
// page loaded in the same view afterwards does not get it.
'use strict';

var phase = e2e.state('phase') || 'app';

function viaWorker(shared) {
  return new Promise(function (resolve, reject) {
    var worker = new Worker('worker.js');
    worker.onmessage = function () { worker.terminate(); resolve(); };
    worker.onerror = function (e) { reject(new Error('worker: ' + e.message)); };
    worker.postMessage(shared);
  });
}

if (phase === 'app') {
  e2e.test('the application pages are served with the isolation headers', async function () {
    var response = await fetch('index.html');
    e2e.equal(response.headers.get('Cross-Origin-Opener-Policy'), 'same-origin');
    e2e.equal(response.headers.get('Cross-Origin-Embedder-Policy'), 'require-corp');
  });

  // Libraries read crossOriginIsolated to pick their threaded paths.
  e2e.test('the application page and its workers, classic and module, see crossOriginIsolated', async function () {
    e2e.equal(self.crossOriginIsolated, true, 'the page');
    e2e.equal(isolatedAtLoad, true, 'an inline script at load');
    for (var type of ['classic', 'module']) {
      var seen = await new Promise(function (resolve, reject) {
        var worker = new Worker(type === 'module' ? 'isolated-worker.mjs' : 'isolated-worker.js', { type: type });
        worker.onmessage = function (e) { worker.terminate(); resolve(e.data); };
        worker.onerror = function (e) { reject(new Error(type + ' worker: ' + e.message)); };
      });
      e2e.deepEqual(seen, { isolated: true, strict: true }, type + ' worker');
    }
  });

  e2e.test('a SharedArrayBuffer reaches a worker, which writes into it with Atomics', async function () {
    e2e.equal(typeof SharedArrayBuffer, 'function');
    var view = new Int32Array(new SharedArrayBuffer(8));
    await viaWorker(view.buffer);
    e2e.equal(Atomics.load(view, 0), 1);
    e2e.equal(Atomics.load(view, 1), 42);
  });

  e2e.test('shared WebAssembly memory reaches a worker', async function () {
    var memory = new WebAssembly.Memory({ initial: 1, maximum: 2, shared: true });
    e2e.assert(memory.buffer instanceof SharedArrayBuffer, 'a shared buffer');
    await viaWorker(memory);
    e2e.equal(new Int32Array(memory.buffer)[1], 42);
  });

  e2e.test('a foreign page loaded in the view gets no shared memory', async function () {
    var info = await e2e.server();
    e2e.state('phase', 'back');
    e2e.manual = true;
    location.href = 'http://127.0.0.1:' + info.port + '/foreign.html?back=' + encodeURIComponent(location.href);
    await new Promise(function () {});  // this page goes away
  }, 60000);
} else {
  e2e.test('a foreign page loaded in the view gets no shared memory', async function () {
    var reports = await e2e.inspect('reports', {});
    e2e.equal(reports.length, 1, JSON.stringify(reports));
    e2e.equal(reports[0].sab, 'undefined');
    e2e.equal(reports[0].isolated, 'false');
  });
  e2e.test('back on the application page shared memory works again', async function () {
    e2e.equal(typeof SharedArrayBuffer, 'function');
    var view = new Int32Array(new SharedArrayBuffer(8));
    await viaWorker(view.buffer);
    e2e.equal(Atomics.load(view, 1), 42);
  });
}
