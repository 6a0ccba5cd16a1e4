'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '..', 'lanthorn.js'), 'utf8');
const ID_RE = /^[A-Za-z0-9._-]{0,100}$/;
const UNAVAILABLE = 'lanthorn: native bridge unavailable';

// Fresh page: EventTarget document and window, a recording message handler,
// console captured so expected errors stay out of the test output.
function page({ handler = true, readyState = 'loading', timers = globalThis, extra = {} } = {}) {
  const posted = [];
  const announced = []; // what the page side told the host it understands
  const logs = { error: [], warn: [], log: [] };
  const document = new EventTarget();
  document.readyState = readyState;
  const windowTarget = new EventTarget();
  const record = (kind) => (...args) => logs[kind].push(args.join(' '));
  const sandbox = {
    document,
    Event,
    EventTarget,
    setTimeout: timers.setTimeout,
    clearTimeout: timers.clearTimeout,
    console: { error: record('error'), warn: record('warn'), log: record('log') },
    addEventListener: windowTarget.addEventListener.bind(windowTarget),
    removeEventListener: windowTarget.removeEventListener.bind(windowTarget),
    dispatchEvent: windowTarget.dispatchEvent.bind(windowTarget),
  };
  if (handler) {
    // WebKit structured-clones posted messages; so does this stand-in.
    const postMessage = (m) => {
      const command = structuredClone(m);
      (command[1] === 'LanthornBridge' ? announced : posted).push(command);
    };
    sandbox.webkit = { messageHandlers: { lanthorn: { postMessage } } };
  }
  Object.assign(sandbox, extra);
  const ctx = vm.createContext(sandbox);
  vm.runInContext('globalThis.window = globalThis;', ctx);
  const load = () => vm.runInContext(SOURCE, ctx, { filename: 'lanthorn.js' });
  const run = (code) => vm.runInContext(code, ctx);
  load();
  return {
    ctx,
    realm: run('globalThis'), // the page's own builtins (Uint8Array, Error, ...)
    document,
    posted,
    announced,
    logs,
    load,
    run,
    get lanthorn() { return ctx.lanthorn; },
    // Exactly the script text the host evaluates for a result.
    result(id, status, message, keep = 0) {
      return run(`lanthorn.require('lanthorn/exec').nativeCallback('${id}',${status},${JSON.stringify(message)},${keep}, 0)`);
    },
    domReady() {
      document.readyState = 'interactive';
      document.dispatchEvent(new Event('DOMContentLoaded'));
    },
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
const bytes = (buffer) => Array.from(new Uint8Array(buffer));
const isArrayBuffer = (v) => Object.prototype.toString.call(v) === '[object ArrayBuffer]';

// Records every call of a callback.
function spy() {
  const calls = [];
  const fn = (...args) => { calls.push(args); };
  fn.calls = calls;
  return fn;
}

describe('commands to the host', () => {
  it('posts [callbackId, service, action, args]', () => {
    const p = page();
    p.lanthorn.exec(() => {}, () => {}, 'SQLite', 'open', ['db.sqlite', { create: true }]);
    assert.equal(p.posted.length, 1);
    const [id, service, action, args] = p.posted[0];
    assert.match(id, /^SQLite\d+$/);
    assert.deepEqual([service, action, args], ['SQLite', 'open', ['db.sqlite', { create: true }]]);
  });

  it('builds callback ids the host accepts from any service name', () => {
    const p = page();
    const cases = [
      ['SQLite', /^SQLite\d+$/],
      ['My Service/ü!', /^MyService\d+$/],
      ['com.example_x-y', /^com\.example_x-y\d+$/],
      ['', /^\d+$/],
      ['x'.repeat(300), /^x+\d+$/],
    ];
    for (const [service, shape] of cases) {
      p.lanthorn.exec(() => {}, null, service, 'a', []);
      const id = p.posted.at(-1)[0];
      assert.match(id, ID_RE, `id for ${JSON.stringify(service)}`);
      assert.match(id, shape);
    }
    const ids = p.posted.map((m) => m[0]);
    assert.equal(new Set(ids).size, ids.length, 'ids are unique');
  });

  it('sends INVALID only when both callbacks are absent', () => {
    const p = page();
    const cases = [
      [undefined, undefined, true],
      [null, null, true],
      ['not a function', {}, true],
      [() => {}, null, false],
      [null, () => {}, false],
    ];
    for (const [success, fail, invalid] of cases) {
      p.lanthorn.exec(success, fail, 'S', 'a', []);
      assert.equal(p.posted.at(-1)[0] === 'INVALID', invalid, `${typeof success}/${typeof fail}`);
    }
  });

  it('sends missing args as an empty array', () => {
    const p = page();
    p.lanthorn.exec(null, null, 'S', 'a');
    assert.deepEqual(p.posted[0][3], []);
  });
});

describe('text the host cannot read', () => {
  // Lone surrogates have no UTF-8 form; the host would drop the message.
  it('turns lone surrogates into U+FFFD anywhere in the arguments and names', () => {
    const p = page();
    const cases = [
      ['x\uD800y', 'x\uFFFDy'],
      ['\uDBFF', '\uFFFD'],
      ['lone\uDC00key', 'lone\uFFFDkey'],
      ['\uDC00\uD800', '\uFFFD\uFFFD'],
      ['pair \uD83D\uDE00 kept', 'pair \uD83D\uDE00 kept'],
    ];
    for (const [sent, arrives] of cases) {
      p.lanthorn.exec(() => {}, null, 'S', 'a', [sent, { nested: [sent], [sent]: 1 }]);
      const args = p.posted.at(-1)[3];
      assert.equal(args[0], arrives, JSON.stringify(sent));
      assert.deepEqual(args[1], { nested: [arrives], [arrives]: 1 });
    }
    p.lanthorn.exec(() => {}, null, 'S\uD800', 'a\uDFFF', []);
    assert.deepEqual(p.posted.at(-1).slice(1, 3), ['S\uFFFD', 'a\uFFFD']);
  });

  it('leaves the page\'s own objects untouched', () => {
    const p = page();
    const arg = p.run('globalThis.arg = { list: ["\\uD800"], other: "fine" }; arg');
    p.lanthorn.exec(() => {}, null, 'S', 'a', [arg]);
    assert.equal(p.run('arg.list[0]'), '\uD800');
    const clean = p.run('globalThis.clean = { a: ["b"] }; clean');
    p.lanthorn.exec(() => {}, null, 'S', 'a', [clean]);
    assert.deepEqual(p.posted.at(-1)[3], [{ a: ['b'] }]);
  });
});

describe('binary conversion', () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);

  it('encodes top-level buffers and views as standard base64', () => {
    const p = page();
    const backing = Uint8Array.from([9, 9, 1, 2, 3, 9]);
    const cases = [
      ['ArrayBuffer', (g) => new g.ArrayBuffer(0), []],
      ['Uint8Array of all byte values', (g) => g.Uint8Array.from(all), Array.from(all)],
      ['view into a larger buffer', (g) => new g.Uint8Array(g.Uint8Array.from(backing).buffer, 2, 3), [1, 2, 3]],
      ['DataView', (g) => new g.DataView(g.Uint8Array.from([250, 251]).buffer), [250, 251]],
      ['Int16Array', (g) => g.Int16Array.from([-1, 258]), [255, 255, 2, 1]],
      // Buffers from another realm (e.g. an iframe) count too.
      ['foreign-realm Uint8Array', () => Uint8Array.from([0, 255]), [0, 255]],
    ];
    for (let len = 1; len <= 5; len++) {
      cases.push([`padding, ${len} bytes`, (g) => g.Uint8Array.from(all.subarray(250, 250 + len)), Array.from(all.subarray(250, 250 + len))]);
    }
    for (const [name, make, expected] of cases) {
      p.lanthorn.exec(null, null, 'File', 'write', ['a.bin', make(p.realm)]);
      const [, arg] = p.posted.at(-1)[3];
      assert.deepEqual(arg, { LTNType: 'ArrayBuffer', data: Buffer.from(expected).toString('base64') }, name);
    }
  });

  it('leaves nested binary values alone', () => {
    const p = page();
    p.lanthorn.exec(null, null, 'S', 'a', [{ blob: new p.realm.Uint8Array([1]) }, [new p.realm.ArrayBuffer(2)]]);
    const [obj, arr] = p.posted[0][3];
    assert.ok(obj.blob instanceof Uint8Array);
    assert.ok(arr[0] instanceof ArrayBuffer);
  });

  it('decodes ArrayBuffer results, and all 256 byte values round trip', () => {
    const p = page();
    const success = spy();
    p.lanthorn.exec(success, null, 'Echo', 'echo', [all]);
    const [id, , , [sent]] = p.posted[0];
    p.result(id, 1, sent);
    const [received] = success.calls[0];
    assert.ok(isArrayBuffer(received));
    assert.deepEqual(bytes(received), Array.from(all));
  });

  it('decodes host base64 of every length and ignores whitespace', () => {
    const p = page();
    for (let len = 0; len <= 7; len++) {
      const data = Array.from(all.subarray(256 - len));
      const success = spy();
      p.lanthorn.exec(success, null, 'S', 'a', []);
      const b64 = Buffer.from(data).toString('base64');
      p.result(p.posted.at(-1)[0], 1, { LTNType: 'ArrayBuffer', data: b64.replace(/(.{4})/g, '$1\n') });
      assert.deepEqual(bytes(success.calls[0][0]), data, `${len} bytes`);
    }
  });
});

describe('results from the host', () => {
  it('routes status 0 and 1 to success, 2..9 to fail', () => {
    const p = page();
    for (let status = 0; status <= 9; status++) {
      const success = spy();
      const fail = spy();
      p.lanthorn.exec(success, fail, 'S', 'a', []);
      p.result(p.posted.at(-1)[0], status, status);
      const ok = status <= 1;
      assert.deepEqual(success.calls, ok ? [[status]] : [], `status ${status}`);
      assert.deepEqual(fail.calls, ok ? [] : [[status]], `status ${status}`);
    }
  });

  it('keeps the callback while keep is 1 and drops it after keep 0', () => {
    const p = page();
    const success = spy();
    p.lanthorn.exec(success, null, 'Watch', 'start', []);
    const id = p.posted[0][0];
    p.result(id, 1, 'first', 1);
    p.result(id, 1, 'second', 1);
    p.result(id, 1, 'last', 0);
    p.result(id, 1, 'too late', 0);
    assert.deepEqual(success.calls, [['first'], ['second'], ['last']]);
  });

  it('treats status 0 with keep and no message as keep-alive only', () => {
    const p = page();
    const success = spy();
    p.lanthorn.exec(success, null, 'S', 'a', []);
    const id = p.posted[0][0];
    p.result(id, 0, null, 1);
    assert.deepEqual(success.calls, []);
    p.result(id, 1, 'done', 0);
    assert.deepEqual(success.calls, [['done']]);
  });

  it('spreads MultiPart messages into separate, converted arguments', () => {
    const p = page();
    const success = spy();
    const fail = spy();
    p.lanthorn.exec(success, null, 'S', 'a', []);
    p.lanthorn.exec(null, fail, 'S', 'b', []);
    const multi = { LTNType: 'MultiPart', messages: ['text', { LTNType: 'ArrayBuffer', data: 'AAH/' }, { n: 1 }] };
    p.result(p.posted[0][0], 1, multi);
    p.result(p.posted[1][0], 5, multi);
    for (const calls of [success.calls, fail.calls]) {
      const [text, buf, obj] = calls[0];
      assert.equal(calls[0].length, 3);
      assert.equal(text, 'text');
      assert.deepEqual(bytes(buf), [0, 1, 255]);
      assert.deepEqual({ ...obj }, { n: 1 });
    }
  });

  it('survives a throwing callback and unknown ids', () => {
    const p = page();
    const later = spy();
    p.lanthorn.exec(() => { throw new Error('page bug'); }, null, 'S', 'a', []);
    p.lanthorn.exec(later, null, 'S', 'b', []);
    assert.doesNotThrow(() => p.result(p.posted[0][0], 1, 'x'));
    assert.doesNotThrow(() => p.result('NoSuchId7', 1, 'x'));
    p.result(p.posted[1][0], 1, 'y');
    assert.deepEqual(later.calls, [['y']]);
    assert.equal(p.logs.error.length, 1);
    assert.match(p.logs.error[0], /page bug/);
  });
});

describe('nativeEvalAndFetch and nativeFetchMessages', () => {
  const evalAndFetch = (p, body) =>
    p.run(`try{lanthorn.require('lanthorn/exec').nativeEvalAndFetch(function(){${body}})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};`);

  it('returns commands issued inside fn instead of posting them', () => {
    const p = page();
    const text = evalAndFetch(p, `
      lanthorn.exec(function(){}, null, 'A', 'one', [new Uint8Array([1,2])]);
      lanthorn.exec(null, null, 'B', 'two', []);`);
    assert.equal(p.posted.length, 0);
    const queued = JSON.parse(text);
    assert.equal(queued.length, 2);
    assert.match(queued[0][0], /^A\d+$/);
    assert.deepEqual(queued[0].slice(1), ['A', 'one', [{ LTNType: 'ArrayBuffer', data: 'AQI=' }]]);
    assert.deepEqual(queued[1], ['INVALID', 'B', 'two', []]);
    assert.equal(typeof p.lanthorn.require('lanthorn/exec').nativeFetchMessages(), 'object', 'queue emptied');
  });

  it('returns a non-string when nothing was queued, and posts normally afterwards', () => {
    const p = page();
    assert.notEqual(typeof evalAndFetch(p, ''), 'string');
    p.lanthorn.exec(null, null, 'S', 'a', []);
    assert.equal(p.posted.length, 1);
  });

  it('answers queued commands through nativeCallback', () => {
    const p = page();
    p.ctx.got = spy();
    const [[id]] = JSON.parse(evalAndFetch(p, `lanthorn.exec(got, null, 'S', 'a', []);`));
    p.result(id, 1, 'ok');
    assert.deepEqual(p.ctx.got.calls, [['ok']]);
  });

  it('lets only the outermost call return the queue', () => {
    const p = page();
    const text = evalAndFetch(p, `
      var exec = lanthorn.require('lanthorn/exec');
      exec(null, null, 'S', 'outer1', []);
      globalThis.inner = exec.nativeEvalAndFetch(function () { exec(null, null, 'S', 'inner', []); });
      exec(null, null, 'S', 'outer2', []);`);
    assert.notEqual(typeof p.ctx.inner, 'string');
    assert.deepEqual(JSON.parse(text).map((c) => c[2]), ['outer1', 'inner', 'outer2']);
  });

  it('posts what was queued when fn throws', () => {
    const p = page();
    const result = evalAndFetch(p, `lanthorn.exec(null, null, 'S', 'before', []); throw new Error('boom');`);
    assert.notEqual(typeof result, 'string');
    assert.deepEqual(p.posted.map((c) => c[2]), ['before']);
    assert.match(p.logs.log[0], /exception nativeEvalAndFetch : Error: boom/);
    p.lanthorn.exec(null, null, 'S', 'after', []);
    assert.deepEqual(p.posted.map((c) => c[2]), ['before', 'after'], 'queueing mode ended');
  });

  it('keeps queueing when a nested fn throws and the outer one catches', () => {
    const p = page();
    const text = evalAndFetch(p, `
      var exec = lanthorn.require('lanthorn/exec');
      try {
        exec.nativeEvalAndFetch(function () { exec(null, null, 'S', 'inner', []); throw new Error('x'); });
      } catch (e) {}
      exec(null, null, 'S', 'outer', []);`);
    assert.equal(p.posted.length, 0);
    assert.deepEqual(JSON.parse(text).map((c) => c[2]), ['inner', 'outer']);
  });
});

describe('document and window events', () => {
  it('dispatches pause synchronously with bNoDetach', () => {
    const p = page();
    const seen = [];
    p.document.addEventListener('pause', (e) => seen.push(e.type));
    p.run(`lanthorn.fireDocumentEvent('pause', null, true)`);
    assert.deepEqual(seen, ['pause']);
  });

  it('dispatches detached events later, with data copied onto the event', async () => {
    const p = page();
    const seen = [];
    p.document.addEventListener('resume', (e) => seen.push([e.type, e.pendingResult, e.count]));
    p.lanthorn.fireDocumentEvent('resume', { pendingResult: { ok: true }, count: 2, type: 'ignored' });
    assert.deepEqual(seen, []);
    await tick();
    assert.deepEqual(seen, [['resume', { ok: true }, 2]]);
  });

  it('keeps the firing order when a detached event is followed by an undetached one', async () => {
    const p = page();
    const seen = [];
    for (const type of ['resign', 'pause', 'resume']) p.document.addEventListener(type, (e) => seen.push(e.type));
    p.lanthorn.fireDocumentEvent('resign');
    p.lanthorn.fireDocumentEvent('pause', null, true);
    assert.deepEqual(seen, ['resign', 'pause']);
    p.lanthorn.fireDocumentEvent('resume');
    await tick();
    assert.deepEqual(seen, ['resign', 'pause', 'resume']);
  });

  it('fires window events', () => {
    const p = page();
    const seen = [];
    p.ctx.addEventListener('online', (e) => seen.push(e.reason));
    p.lanthorn.fireWindowEvent('online', { reason: 'wifi' });
    assert.deepEqual(seen, ['wifi']);
  });
});

describe('deviceready', () => {
  it('fires once when the DOM is ready and resolves lanthorn.ready', async () => {
    const p = page();
    let fired = 0;
    let resolved = false;
    p.document.addEventListener('deviceready', () => fired++);
    p.lanthorn.ready.then(() => { resolved = true; });
    await tick();
    assert.equal(fired, 0, 'not before DOMContentLoaded');
    p.domReady();
    assert.equal(fired, 1);
    await tick();
    assert.ok(resolved);
    p.domReady();
    assert.equal(fired, 1, 'only once');
  });

  it('fires on its own when loaded after the DOM is ready', async () => {
    const p = page({ readyState: 'complete' });
    await p.lanthorn.ready;
  });

  it('calls late listeners once, asynchronously', async () => {
    const p = page();
    p.domReady();
    const fn = spy();
    const obj = { handleEvent: spy() };
    p.document.addEventListener('deviceready', fn);
    p.document.addEventListener('deviceready', obj);
    assert.equal(fn.calls.length, 0, 'not synchronously');
    await tick();
    assert.equal(fn.calls.length, 1);
    assert.equal(fn.calls[0][0].type, 'deviceready');
    assert.equal(obj.handleEvent.calls.length, 1);
    p.lanthorn.fireDocumentEvent('deviceready', null, true);
    assert.equal(fn.calls.length, 1, 'late listener is not kept registered');
  });

  it('waits for every registered initialization', () => {
    const p = page();
    const fired = spy();
    p.document.addEventListener('deviceready', fired);
    const doneA = p.lanthorn.waitForInitialization('PluginA');
    p.lanthorn.waitForInitialization('PluginB');
    p.domReady();
    doneA();
    assert.equal(fired.calls.length, 0);
    p.lanthorn.initializationComplete('PluginB');
    assert.equal(fired.calls.length, 1);
  });

  const fakeTimers = () => {
    const timers = [];
    return {
      timers,
      setTimeout: (fn, ms) => timers.push({ fn, ms, live: true }),
      clearTimeout: (n) => { if (timers[n - 1]) timers[n - 1].live = false; },
    };
  };

  it('disarms the 5 s guard when every initialization finishes in time', () => {
    const fake = fakeTimers();
    const p = page({ timers: fake });
    const done = p.lanthorn.waitForInitialization('Quick');
    p.domReady();
    assert.ok(fake.timers.some((t) => t.live && t.ms === 5000), 'guard armed');
    done();
    assert.ok(!fake.timers.some((t) => t.live && t.ms === 5000), 'guard disarmed');
  });

  it('fires after 5 s anyway and names the initializations that never finished', () => {
    const fake = fakeTimers();
    const { timers } = fake;
    const p = page({ timers: fake });
    const fired = spy();
    p.document.addEventListener('deviceready', fired);
    p.lanthorn.waitForInitialization('Slow');
    p.lanthorn.waitForInitialization('Fine')();
    p.domReady();
    assert.equal(fired.calls.length, 0);
    const guard = timers.find((t) => t.live && t.ms === 5000);
    assert.ok(guard, '5 s guard armed');
    guard.fn();
    assert.equal(fired.calls.length, 1);
    assert.equal(p.logs.warn.length, 1);
    assert.match(p.logs.warn[0], /Slow/);
    assert.doesNotMatch(p.logs.warn[0], /Fine/);
  });

  it('does not fire without the native handler', async () => {
    const p = page({ handler: false });
    const fired = spy();
    p.document.addEventListener('deviceready', fired);
    p.domReady();
    await tick();
    assert.equal(fired.calls.length, 0);
  });
});

describe('what the page side announces', () => {
  it('tells the host once, at load, outside the page\'s callback numbering', () => {
    const p = page();
    assert.deepEqual(p.announced, [['LanthornBridge0', 'LanthornBridge', 'announce', [{ slicedResults: true, byteReferences: false, resultsReturnNothing: true, resultArrays: true }]]]);
    p.load(); // a second copy keeps the first bridge and says nothing more
    assert.equal(p.announced.length, 1);
    p.lanthorn.exec(() => {}, null, 'Echo', 'echo', []);
    assert.equal(p.posted[0][0], 'Echo1');
  });

  it('takes results as arrays once the host uses them, through the same nativeCallback', () => {
    const p = page();
    const ok = spy(), fail = spy(), kept = spy();
    p.lanthorn.exec(ok, fail, 'Echo', 'echo', []);
    p.lanthorn.exec(kept, null, 'Watch', 'start', []);
    p.lanthorn.exec(null, fail, 'Echo', 'fail', []);
    const seen = [];
    const exec = p.lanthorn.require('lanthorn/exec');
    const original = exec.nativeCallback;
    exec.nativeCallback = (...args) => { seen.push(args[0]); return original(...args); };
    // Exactly the script text the host evaluates for a result in this form.
    const result = (id, status, message, keep) => p.run(`lanthorn.nativeResult(${JSON.stringify([id, status, message, keep])})`);
    result('Echo1', 1, { text: 'caf\u00e9 "q"' }, 0);
    result('Watch2', 1, 'first', 1);
    result('Watch2', 1, 'second', 1);
    result('Echo3', 9, 'refused', 0);
    assert.deepEqual(ok.calls.map((c) => JSON.stringify(c)), [JSON.stringify([{ text: 'caf\u00e9 "q"' }])]);
    assert.deepEqual(kept.calls, [['first'], ['second']]);
    assert.deepEqual(fail.calls, [['refused']]);
    assert.deepEqual(seen, ['Echo1', 'Watch2', 'Watch2', 'Echo3'], 'a page watching nativeCallback sees every result');
    // Not an array: nothing happens; the entry point cannot be replaced.
    p.run('lanthorn.nativeResult("Echo9"); lanthorn.nativeResult(null); lanthorn.nativeResult = null;');
    assert.equal(typeof p.lanthorn.nativeResult, 'function');
  });

  it('asks for the screenshot to wait, and says when the page is ready for it', () => {
    const p = page();
    p.lanthorn.waitForScreenshot();
    p.lanthorn.screenshotReady();
    assert.deepEqual(p.announced.slice(1).map((c) => [c[1], c[2], c[3]]),
      [['LanthornBridge', 'screenshotWait', []], ['LanthornBridge', 'screenshotReady', []]]);
  });
});

describe('the byte road', () => {
  const ROAD = 'app://localhost/_lanthorn_bytes_/';
  const BIG = 64 * 1024;
  // A page whose fetch() is a stand-in for the host's reserved path.
  function roadPage({ failUpload = false, missing = new Set() } = {}) {
    const uploads = [];
    const served = new Map();
    const fetch = async (url, init = {}) => {
      if (init.method === 'POST') {
        const body = init.body instanceof Blob ? new Uint8Array(await init.body.arrayBuffer()) : new Uint8Array(init.body);
        uploads.push({ url, body: Array.from(body.slice(0, 4)), size: body.length });
        if (failUpload) return { ok: false, status: 403, text: async () => '' };
        return { ok: true, status: 200, text: async () => 'id' + uploads.length };
      }
      if (missing.has(url) || !served.has(url)) return { ok: false, status: 404 };
      const bytes = served.get(url);
      served.delete(url);
      return { ok: true, status: 200, arrayBuffer: async () => bytes.buffer };
    };
    const p = page({ extra: { fetch, Blob } });
    assert.deepEqual(p.announced[0][3], [{ slicedResults: true, byteReferences: true, resultsReturnNothing: true, resultArrays: true }]);
    p.result('LanthornBridge0', 1, { byteReferences: ROAD });
    return Object.assign(p, { uploads, served });
  }
  const settle = async () => { for (let i = 0; i < 5; i++) await tick(); };

  it('sends large arguments ahead and keeps the order of the commands behind them', async () => {
    const p = roadPage();
    const big = new Uint8Array(BIG).fill(7);
    p.run('lanthorn.exec(null, null, "Store", "write", ["a", new Uint8Array(10)])');
    p.lanthorn.exec(null, null, 'Store', 'write', ['b', big]);
    p.lanthorn.exec(null, null, 'Store', 'write', ['c', new Blob([big])]);
    p.lanthorn.exec(null, null, 'Store', 'write', ['d', 'small']);
    assert.deepEqual(p.posted.map((c) => c[3][0]), ['a']); // the rest wait for the first upload
    await settle();
    assert.deepEqual(p.posted.map((c) => c[3][0]), ['a', 'b', 'c', 'd']);
    assert.deepEqual(p.posted[0][3][1], { LTNType: 'ArrayBuffer', data: 'AAAAAAAAAAAAAA==' });
    assert.deepEqual(p.posted[1][3][1], { LTNType: 'ArrayBuffer', ref: 'id1' });
    assert.deepEqual(p.posted[2][3][1], { LTNType: 'ArrayBuffer', ref: 'id2' });
    assert.deepEqual(p.uploads.map((u) => [u.url, u.size]), [[ROAD, BIG], [ROAD, BIG]]);
  });

  it('answers a command whose bytes could not be sent with a failure, and sends the rest', async () => {
    const p = roadPage({ failUpload: true });
    const failed = spy();
    p.lanthorn.exec(null, failed, 'Store', 'write', [new ArrayBuffer(BIG)]);
    p.lanthorn.exec(null, null, 'Store', 'write', ['after']);
    await settle();
    assert.equal(failed.calls.length, 1);
    assert.match(failed.calls[0][0], /could not send the bytes of an argument: the host answered 403/);
    assert.deepEqual(p.posted.map((c) => c[3][0]), ['after']);
  });

  it('fetches referred bytes before the callback and keeps later results behind it', async () => {
    const p = roadPage();
    const got = [];
    p.lanthorn.exec((v) => got.push(['one', v]), null, 'Http', 'get', []);
    p.lanthorn.exec((v) => got.push(['two', v]), null, 'Echo', 'echo', []);
    p.lanthorn.exec(null, (e) => got.push(['three', e]), 'Http', 'get', []);
    p.served.set(ROAD + 'r1', new Uint8Array([1, 2, 3]));
    p.result('Http1', 1, { LTNType: 'ByteReferences', message: { status: 200, data: { LTNType: 'ArrayBuffer', ref: ROAD + 'r1', byteLength: 3 } } });
    p.result('Echo2', 1, 'plain');
    p.result('Http3', 1, { LTNType: 'ByteReferences', message: { LTNType: 'ArrayBuffer', ref: ROAD + 'gone', byteLength: 3 } });
    assert.deepEqual(got, []);
    await settle();
    assert.deepEqual(got.map((g) => g[0]), ['one', 'two', 'three']);
    assert.equal(got[0][1].status, 200);
    assert.deepEqual(bytes(got[0][1].data), [1, 2, 3]);
    assert.equal(got[1][1], 'plain');
    assert.match(got[2][1], /could not read the bytes of a result: the host answered 404/);
  });
});

describe('results in slices', () => {
  // Exactly the script texts the host evaluates for a sliced result.
  const part = (p, id, text) => p.run(`lanthorn.require('lanthorn/exec').nativeCallbackPart('${id}',${JSON.stringify(text)})`);
  const joined = (p, id, status, isJson, keep = 0) =>
    p.run(`lanthorn.require('lanthorn/exec').nativeCallbackJoined('${id}',${status},${isJson},${keep})`);
  const deliver = (p, id, text, status, isJson, keep) => {
    const third = Math.ceil(text.length / 3);
    for (let i = 0; i < text.length; i += third) part(p, id, text.slice(i, i + third));
    joined(p, id, status, isJson, keep);
  };

  it('joins the parts, parsing them when the result is structured', () => {
    const cases = [
      { name: 'text', text: 'h\u00e9llo \u2028 w\u00f6rld \ud83d\ude00', isJson: 0, expect: (v) => assert.equal(v, 'h\u00e9llo \u2028 w\u00f6rld \ud83d\ude00') },
      { name: 'object', text: JSON.stringify({ a: [1, 'two'], b: null }), isJson: 1, expect: (v) => assert.equal(JSON.stringify(v), '{"a":[1,"two"],"b":null}') },
      { name: 'bytes', text: JSON.stringify({ LTNType: 'ArrayBuffer', data: 'AAEC/w==' }), isJson: 1, expect: (v) => assert.deepEqual(bytes(v), [0, 1, 2, 255]) },
    ];
    for (const c of cases) {
      const p = page();
      const ok = spy(), fail = spy();
      p.lanthorn.exec(ok, fail, 'S', 'a', []);
      deliver(p, p.posted[0][0], c.text, 1, c.isJson);
      assert.equal(ok.calls.length, 1, c.name);
      assert.equal(fail.calls.length, 0, c.name);
      c.expect(ok.calls[0][0]);
    }
  });

  it('keeps a kept callback open and routes an error status to the failure callback', () => {
    const p = page();
    const ok = spy(), fail = spy();
    p.lanthorn.exec(ok, fail, 'S', 'a', []);
    const id = p.posted[0][0];
    deliver(p, id, 'first', 1, 0, 1);
    deliver(p, id, 'second', 1, 0, 1);
    deliver(p, id, '"broken"', 9, 1, 0);
    assert.deepEqual(ok.calls, [['first'], ['second']]);
    assert.deepEqual(fail.calls, [['broken']]);
    deliver(p, id, 'too late', 1, 0, 0);
    assert.equal(ok.calls.length, 2);
  });

  it('drops parts for unknown callbacks and reports a result that does not parse', () => {
    const p = page();
    part(p, 'nobody', 'x'.repeat(10));
    joined(p, 'nobody', 1, 0);
    const ok = spy();
    p.lanthorn.exec(ok, null, 'S', 'a', []);
    const id = p.posted[0][0];
    deliver(p, id, '{"cut', 1, 1);
    assert.equal(ok.calls.length, 0);
    assert.match(p.logs.error.join('\n'), /joining the result/);
    // The next result for another call is not polluted by leftovers.
    const again = spy();
    p.lanthorn.exec(again, null, 'S', 'b', []);
    deliver(p, p.posted[1][0], 'clean', 1, 0);
    assert.deepEqual(again.calls, [['clean']]);
  });
});

describe('modules', () => {
  it('exposes exec with its host entry points', () => {
    const p = page();
    const exec = p.run(`lanthorn.require('lanthorn/exec')`);
    assert.equal(exec, p.lanthorn.exec);
    for (const name of ['nativeCallback', 'nativeCallbackPart', 'nativeCallbackJoined', 'nativeEvalAndFetch', 'nativeFetchMessages']) {
      assert.equal(typeof exec[name], 'function', name);
    }
  });

  it('runs factories once, lazily, with require/exports/module', () => {
    const p = page();
    let runs = 0;
    p.lanthorn.define('plugin/a', (require, exports) => { runs++; exports.name = 'a'; });
    p.lanthorn.define('plugin/b', (require, exports, module) => {
      module.exports = { fromA: require('plugin/a').name };
    });
    assert.equal(runs, 0);
    assert.deepEqual(p.lanthorn.require('plugin/b'), { fromA: 'a' });
    p.lanthorn.require('plugin/a');
    assert.equal(runs, 1);
  });

  it('rejects unknown and duplicate ids', () => {
    const p = page();
    assert.throws(() => p.lanthorn.require('plugin/missing'), (e) => e instanceof p.realm.Error && /plugin\/missing/.test(e.message));
    p.lanthorn.define('x', () => {});
    assert.throws(() => p.lanthorn.define('x', () => {}), /already defined/);
  });
});

describe('execPromise', () => {
  const cases = [
    ['resolves with the success value', 1, { a: 1 }, { a: 1 }],
    ['resolves on status 0', 0, 'none', 'none'],
    ['resolves MultiPart with the array', 1, { LTNType: 'MultiPart', messages: [1, 'two'] }, [1, 'two']],
  ];
  for (const [name, status, message, expected] of cases) {
    it(name, async () => {
      const p = page();
      const promise = p.lanthorn.execPromise('S', 'a', []);
      p.result(p.posted[0][0], status, message);
      assert.deepEqual(JSON.parse(JSON.stringify(await promise)), expected);
    });
  }

  it('settles on the first of several kept results', async () => {
    const p = page();
    const promise = p.lanthorn.execPromise('S', 'watch', []);
    const id = p.posted[0][0];
    p.result(id, 1, 'first', 1);
    p.result(id, 2, 'second', 0);
    assert.equal(await promise, 'first');
  });
});

describe('execPromise rejects with a LanthornError', () => {
  const long = 'x'.repeat(500);
  const page404 = '<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n<body><h1>Not Found</h1>' + 'y'.repeat(5000) + '</body></html>';
  // [what the host sends, code, message]; the host's value stays on detail.
  const cases = [
    ['denied', null, 'denied'],
    [4, 4, 'Store.put failed (code 4)'],
    [{ code: 5, message: 'near "x": syntax error' }, 5, 'near "x": syntax error'],
    [{ code: 'E_BUSY' }, 'E_BUSY', 'Store.put failed (code E_BUSY)'],
    [{ status: 404, error: 'gone' }, null, 'Store.put failed'],
    [null, null, 'Store.put failed'],
    [undefined, null, 'Store.put failed'],
    ['   ', null, 'Store.put failed'],
    ['first line\n  at a stack\n  at more', null, 'first line'],
    ['\n\n  padded   words  \n', null, 'padded words'],
    [long, null, 'x'.repeat(199) + '\u2026'],
    [page404, null, '404 Not Found'],
    ['<div>no <b>title</b></div>', null, 'no title'],
    [{ LTNType: 'MultiPart', messages: ['a', 2] }, null, 'Store.put failed'],
  ];
  for (const [sent, code, message] of cases) {
    it(`from ${JSON.stringify(sent)?.slice(0, 40)}`, async () => {
      const p = page();
      const promise = p.lanthorn.execPromise('Store', 'put', ['k']);
      p.result(p.posted[0][0], 9, sent);
      const e = await promise.then(() => assert.fail('resolved'), (x) => x);
      assert.ok(e instanceof p.lanthorn.LanthornError);
      assert.ok(e instanceof p.realm.Error);
      assert.equal(e.name, 'LanthornError');
      assert.equal(e.code, code);
      assert.equal(e.message, message);
      assert.equal(e.service, 'Store');
      assert.equal(e.action, 'put');
      const detail = sent && sent.LTNType === 'MultiPart' ? sent.messages : sent;
      assert.deepEqual(JSON.parse(JSON.stringify([e.detail])), JSON.parse(JSON.stringify([detail])));
      assert.match(e.stack, /LanthornError/);
      // Only the code is enumerable: subclasses show their own fields after it.
      assert.deepEqual(Object.keys(e), ['code']);
    });
  }

  it('while exec hands the same values to its fail callback unchanged', () => {
    const p = page();
    const values = ['denied', 4, { code: 5, message: 'm' }, null];
    const fail = spy();
    for (const v of values) {
      p.lanthorn.exec(null, fail, 'Store', 'put', []);
      p.result(p.posted.at(-1)[0], 9, v);
    }
    assert.deepEqual(JSON.parse(JSON.stringify(fail.calls)), values.map((v) => [v]));
  });

  it('is made by from() for subclasses, with the context winning over the detail', () => {
    const p = page();
    const Sub = p.run('globalThis.Sub = class Sub extends lanthorn.LanthornError {}; Sub.prototype.name = "SubError"; Sub');
    const cause = new Error('why');
    const e = Sub.from({ code: 1, message: 'host text' }, { service: 'S', action: 'a', code: 7, message: 'own text', cause });
    assert.ok(e instanceof Sub && e instanceof p.lanthorn.LanthornError);
    assert.deepEqual([e.name, e.code, e.message, e.service, e.action, e.cause], ['SubError', 7, 'own text', 'S', 'a', cause]);
    assert.deepEqual(JSON.parse(JSON.stringify(e.detail)), { code: 1, message: 'host text' });
    const bare = new p.lanthorn.LanthornError();
    assert.deepEqual([bare.message, bare.code, bare.service, bare.action, bare.detail], ['lanthorn: the call failed', null, null, null, undefined]);
  });
});

describe('without the native handler', () => {
  it('fails exec asynchronously with a fixed text', async () => {
    const p = page({ handler: false });
    const fail = spy();
    assert.doesNotThrow(() => p.lanthorn.exec(null, fail, 'S', 'a', []));
    assert.doesNotThrow(() => p.lanthorn.exec(null, null, 'S', 'a', []));
    assert.equal(fail.calls.length, 0);
    await tick();
    assert.deepEqual(fail.calls, [[UNAVAILABLE]]);
  });

  it('rejects execPromise with a LanthornError holding the same text', async () => {
    const p = page({ handler: false });
    await assert.rejects(p.lanthorn.execPromise('S', 'a', []),
      (e) => e instanceof p.lanthorn.LanthornError && e.message === UNAVAILABLE && e.detail === UNAVAILABLE);
  });
});

describe('loading twice', () => {
  it('keeps the first bridge and its pending callbacks', () => {
    const p = page();
    const first = p.lanthorn;
    const success = spy();
    first.exec(success, null, 'S', 'a', []);
    first.define('kept', () => {});
    p.load();
    assert.equal(p.lanthorn, first);
    p.result(p.posted[0][0], 1, 'still here');
    assert.deepEqual(success.calls, [['still here']]);
    assert.doesNotThrow(() => p.lanthorn.require('kept'));
  });
});

describe('base64 codec', () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);
  const hosts = {
    'own loops': {},
    'atob and btoa': { atob: globalThis.atob, btoa: globalThis.btoa },
  };
  for (const [name, extra] of Object.entries(hosts)) {
    it(`round-trips every byte value with ${name}`, () => {
      const p = page({ extra });
      for (let n = 0; n <= all.length; n += 17) {
        const bytes = all.subarray(0, n);
        const text = p.lanthorn.base64.encode(bytes);
        assert.equal(text, Buffer.from(bytes).toString('base64'));
        assert.deepEqual(Array.from(new Uint8Array(p.lanthorn.base64.decode(text))), Array.from(bytes));
      }
    });
  }
});
