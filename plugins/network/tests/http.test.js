'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const BRIDGE = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'js', 'lanthorn.js'), 'utf8');
const HTTP = fs.readFileSync(path.join(__dirname, '..', 'http.js'), 'utf8');

// A page with lanthorn.js and http.js loaded and a recording message handler.
// `extra` adds globals (atob) or, as `fromBase64`, Uint8Array.fromBase64.
function page(extra = {}) {
  const posted = [];
  const { fromBase64, ...globals } = extra;
  const sandbox = {
    ...globals,
    document: Object.assign(new EventTarget(), { readyState: 'complete' }),
    Event, EventTarget, Blob, FormData, TextEncoder,
    setTimeout, clearTimeout,
    console: { error() {}, warn() {}, log() {} },
    webkit: { messageHandlers: { lanthorn: { postMessage(m) { if (m[1] !== 'LanthornBridge') posted.push(structuredClone(m)); } } } },
  };
  const ctx = vm.createContext(sandbox);
  vm.runInContext('globalThis.window = globalThis;', ctx);
  if (fromBase64) vm.runInContext('Uint8Array', ctx).fromBase64 = fromBase64;
  vm.runInContext(BRIDGE, ctx, { filename: 'lanthorn.js' });
  vm.runInContext(HTTP, ctx, { filename: 'http.js' });
  return {
    posted,
    get lanthorn() { return ctx.lanthorn; },
    get http() { return ctx.lanthorn.http; },
    // Answers the latest command the way the host does.
    answer(status, message, index = posted.length - 1) {
      const id = posted[index][0];
      vm.runInContext(`lanthorn.require('lanthorn/exec').nativeCallback('${id}',${status},${JSON.stringify(message)},0, 0)`, ctx);
    },
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
async function until(done) {
  for (let i = 0; i < 100 && !done(); i++) await tick();
}
const b64 = (s) => Buffer.from(s).toString('base64');
// Values from the page's realm, compared by content.
const plain = (v) => JSON.parse(JSON.stringify(v));

describe('lanthorn.http requests', () => {
  it('sends arguments in the host positions and resolves with the response', async () => {
    const p = page();
    const request = p.http.get('https://example.test/a', { headers: { 'X-N': 5, Gone: null }, timeout: 7 });
    await tick();
    const [, service, action, args] = p.posted[0];
    assert.equal(service, 'LanthornHttp');
    assert.equal(action, 'get');
    assert.deepEqual(args, ['https://example.test/a', { 'X-N': '5' }, 7, 7, true, 'text', request.requestId]);
    p.answer(1, { status: 200, url: 'https://example.test/a', headers: { a: 'b' }, data: 'hi' });
    assert.deepEqual(plain(await request), { status: 200, url: 'https://example.test/a', headers: { a: 'b' }, data: 'hi' });
  });

  it('puts data, serializer and options after the URL for post, put and patch', async () => {
    const p = page();
    const cases = [
      ['post', { a: 1 }, {}, [{ a: 1 }, 'urlencoded']],
      ['put', [1, 2], { serializer: 'json' }, [[1, 2], 'json']],
      ['patch', 'é', { serializer: 'utf8' }, [{ text: 'é' }, 'utf8']],
    ];
    for (const [method, data, options, [sentData, serializer]] of cases) {
      const request = p.http[method]('http://h/', data, { ...options, followRedirect: false, responseType: 'json', requestId: 42 });
      await tick();
      const [, , action, args] = p.posted.at(-1);
      assert.equal(action, method);
      assert.deepEqual(args, ['http://h/', sentData, serializer, {}, 60, 60, false, 'json', 42]);
      assert.equal(request.requestId, 42);
      p.answer(1, { status: 200, url: 'http://h/', headers: {}, data: '{"ok":true}' });
      assert.deepEqual(plain((await request).data), { ok: true });
    }
  });

  it('sends raw bytes as binary and decodes binary responses', async () => {
    const p = page();
    const request = p.http.post('http://h/', Uint8Array.from([0, 255]), { serializer: 'raw', responseType: 'arraybuffer' });
    await tick();
    assert.deepEqual(p.posted[0][3][1], { LTNType: 'ArrayBuffer', data: 'AP8=' });
    p.answer(1, { status: 200, url: 'http://h/', headers: {}, data: 'AQID' });
    assert.deepEqual(Array.from(new Uint8Array((await request).data)), [1, 2, 3]);
  });

  it('decodes binary responses alike with the engine decoder, atob or neither', async () => {
    const decoders = {
      fromBase64: { fromBase64: (t) => Uint8Array.from(Buffer.from(t, 'base64')) },
      atob: { atob },
      neither: {},
    };
    for (const [name, extra] of Object.entries(decoders)) {
      for (const length of [0, 1, 2, 3, 256]) {
        const bytes = Array.from({ length }, (_, i) => (i * 37) & 255);
        const p = page(extra);
        const request = p.http.get('http://h/', { responseType: 'arraybuffer' });
        await until(() => p.posted.length === 1);
        p.answer(1, { status: 200, url: 'http://h/', headers: {}, data: Buffer.from(bytes).toString('base64') });
        assert.deepEqual(Array.from(new Uint8Array((await request).data)), bytes, `${name}, ${length} bytes`);
      }
    }
  });

  it('turns FormData and part lists into the four multipart arrays', async () => {
    const p = page();
    const form = new FormData();
    form.append('field', 'value');
    form.append('file', new Blob([Uint8Array.from([1, 2])], { type: 'image/png' }), 'pic.png');
    p.http.post('http://h/', form, { serializer: 'multipart' });
    await until(() => p.posted.length === 1);
    p.http.post('http://h/', [{ name: 'n', value: 'é', fileName: 'a.txt' }], { serializer: 'multipart' });
    await until(() => p.posted.length === 2);
    assert.deepEqual(p.posted[0][3][1], {
      buffers: [b64('value'), 'AQI='], names: ['field', 'file'], fileNames: [null, 'pic.png'], types: [null, 'image/png'],
    });
    assert.deepEqual(p.posted[1][3][1], {
      buffers: [b64('é')], names: ['n'], fileNames: ['a.txt'], types: ['application/octet-stream'],
    });
  });

  it('rejects with the response object, and abort reaches the request by id', async () => {
    const p = page();
    const request = p.http.get('http://h/slow');
    await tick();
    const aborting = request.abort();
    assert.deepEqual(p.posted[1].slice(1), ['LanthornHttp', 'abort', [request.requestId]]);
    p.answer(1, { aborted: true }, 1);
    assert.deepEqual(plain(await aborting), { aborted: true });
    p.answer(9, { status: -8, error: 'Request was aborted' }, 0);
    await assert.rejects(request, (e) => e.code === -8 && e.status === -8 && e.error === 'Request was aborted');
  });

  it('rejects with an HttpError: code the status, one short line, the response kept', async () => {
    const html = '<!doctype html>\n<html><head>\n<title>503 Service Unavailable</title></head><body>' + '<p>down</p>'.repeat(2000) + '</body></html>';
    const response = (status, error) => ({ status, url: 'https://example.test/a', headers: { 'content-type': 'text/html' }, error });
    // [what the host answers, message]
    const cases = [
      [response(404, 'nope'), 'HTTP 404: nope'],
      [response(503, html), 'HTTP 503: 503 Service Unavailable'],
      [response(500, '<div>' + 'b'.repeat(400) + '</div>'), 'HTTP 500: ' + 'b'.repeat(189) + '\u2026'],
      [response(400, '{"error":"bad"}\n{"more":1}'), 'HTTP 400: {"error":"bad"}'],
      [response(401, ''), 'HTTP 401'],
      [{ status: -4, error: 'The request timed out.' }, 'HTTP -4: The request timed out.'],
      [{ status: -3 }, 'HTTP -3: host not found'],
      [{ status: -8, error: '' }, 'HTTP -8: aborted'],
    ];
    for (const [sent, message] of cases) {
      const p = page();
      const request = p.http.get('https://example.test/a');
      await tick();
      p.answer(9, sent);
      const e = await request.then(() => assert.fail('resolved'), (x) => x);
      assert.ok(e instanceof p.http.HttpError && e instanceof p.lanthorn.LanthornError, message);
      assert.deepEqual([e.name, e.code, e.message, e.service, e.action], ['HttpError', sent.status, message, 'LanthornHttp', 'get']);
      assert.deepEqual(plain(e.response), sent);
      assert.deepEqual(plain([e.detail]), [sent]);
      // The fields pages read before there was a class, in their place.
      assert.deepEqual(plain(e), { code: sent.status, ...sent });
    }
  });

  it('rejects a body that is not JSON, and failures that are no response, with LanthornErrors', async () => {
    const p = page();
    const request = p.http.get('http://h/j', { responseType: 'json' });
    await tick();
    p.answer(1, { status: 200, url: 'http://h/j', headers: {}, data: '{cut' });
    const e = await request.then(() => assert.fail('resolved'), (x) => x);
    assert.ok(e instanceof p.http.HttpError);
    assert.deepEqual([e.code, e.status, e.url], [200, 200, 'http://h/j']);
    assert.match(e.error, /^Could not parse JSON: /);
    assert.match(e.message, /^HTTP 200: Could not parse JSON: /);
    assert.equal(e.detail.data, '{cut');

    const missing = p.http.post('http://h/', {});
    await until(() => p.posted.length === 2);
    p.answer(9, 'Class not found: LanthornHttp');
    const m = await missing.then(() => assert.fail('resolved'), (x) => x);
    assert.ok(m instanceof p.lanthorn.LanthornError && !(m instanceof p.http.HttpError));
    assert.deepEqual([m.message, m.code, m.action, m.status], ['Class not found: LanthornHttp', null, 'post', undefined]);
  });

  it('calls the callbacks when given and refuses unknown methods and serializers', async () => {
    const p = page();
    const seen = [];
    p.http.get('http://h/', {}, (r) => seen.push(['ok', r.status]), (e) => seen.push(['fail', e.status]));
    await tick();
    p.answer(9, { status: 404, error: 'nope' });
    await tick();
    assert.deepEqual(seen, [['fail', 404]]);
    await assert.rejects(p.http.sendRequest('http://h/', { method: 'trace' }), (e) => e.name === 'TypeError');
    await assert.rejects(p.http.post('http://h/', {}, { serializer: 'xml' }), (e) => e.name === 'TypeError');
    assert.equal(p.posted.length, 1);
  });
});

describe('lanthorn.http trust and client certificates', () => {
  it('passes the trust mode and the PKCS#12 bytes with the passphrase', async () => {
    const p = page();
    const mode = p.http.setServerTrustMode('pinned');
    assert.deepEqual(p.posted[0].slice(1), ['LanthornHttp', 'setServerTrustMode', ['pinned']]);
    p.answer(1, null);
    assert.equal(await mode, undefined);

    const auth = p.http.setClientAuthMode('buffer', { pkcs12: Uint8Array.from([48, 130]), passphrase: 'pw' });
    assert.deepEqual(p.posted[1][3], ['buffer', '', { LTNType: 'ArrayBuffer', data: 'MII=' }, 'pw']);
    p.answer(9, null);
    await assert.rejects(auth, (e) => e instanceof p.lanthorn.LanthornError && e.action === 'setClientAuthMode' &&
      /client certificate could not be imported/.test(e.message));
  });

  it('refuses unknown client authentication modes instead of waiting for an answer that never comes', async () => {
    const p = page();
    await assert.rejects(p.http.setClientAuthMode('keychain'), /unknown client authentication mode "keychain"/);
    assert.equal(p.posted.length, 0);
  });
});

describe('lanthorn.http files', () => {
  it('sends uploads and downloads in the host positions', async () => {
    const p = page();
    const up = p.http.uploadFiles('https://example.test/up', 'file:///d/a.txt', 'doc', { headers: { A: 1 }, timeout: 9 });
    await tick();
    assert.equal(p.posted[0][2], 'uploadFiles');
    assert.deepEqual(p.posted[0][3], ['https://example.test/up', { A: '1' }, ['file:///d/a.txt'], ['doc'], 9, 9, true, 'text', up.requestId]);
    p.answer(1, { status: 201, url: 'https://example.test/up', headers: {}, data: 'ok' });
    assert.equal((await up).data, 'ok');

    const down = p.http.downloadFile('https://example.test/f', '/d/f.bin', { followRedirect: false });
    await tick();
    assert.deepEqual(p.posted[1][3], ['https://example.test/f', {}, '/d/f.bin', 60, 60, false, down.requestId]);
    p.answer(9, { status: 404, url: 'https://example.test/f', headers: {}, error: 'There was an error downloading the file' });
    await assert.rejects(down, (e) => e instanceof p.http.HttpError && e.status === 404 && e.action === 'downloadFile' &&
      e.message === 'HTTP 404: There was an error downloading the file');
    down.abort();
    await tick();
    assert.deepEqual(p.posted[2].slice(2), ['abort', [down.requestId]]);
  });
});
