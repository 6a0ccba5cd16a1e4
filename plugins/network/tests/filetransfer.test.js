'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const BRIDGE = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'js', 'lanthorn.js'), 'utf8');
const TRANSFER = fs.readFileSync(path.join(__dirname, '..', 'filetransfer.js'), 'utf8');

// A page with lanthorn.js and filetransfer.js loaded and a recording message handler.
function page() {
  const posted = [];
  const sandbox = {
    document: Object.assign(new EventTarget(), { readyState: 'complete' }),
    Event, EventTarget, TextEncoder,
    setTimeout, clearTimeout,
    console: { error() {}, warn() {}, log() {} },
    webkit: { messageHandlers: { lanthorn: { postMessage(m) { if (m[1] !== 'LanthornBridge') posted.push(structuredClone(m)); } } } },
  };
  const ctx = vm.createContext(sandbox);
  vm.runInContext('globalThis.window = globalThis;', ctx);
  vm.runInContext(BRIDGE, ctx, { filename: 'lanthorn.js' });
  vm.runInContext(TRANSFER, ctx, { filename: 'filetransfer.js' });
  return {
    posted,
    get lanthorn() { return ctx.lanthorn; },
    get transfer() { return ctx.lanthorn.fileTransfer; },
    // Answers a command the way the host does.
    answer(index, status, message, keep = false) {
      const id = posted[index][0];
      vm.runInContext(`lanthorn.require('lanthorn/exec').nativeCallback('${id}',${status},${JSON.stringify(message)},${keep ? 1 : 0})`, ctx);
    },
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
const plain = (v) => JSON.parse(JSON.stringify(v));

describe('lanthorn.fileTransfer', () => {
  it('sends uploads with their eleven arguments, defaults left to the host', async () => {
    const p = page();
    const up = p.transfer.upload('/docs/a.jpg', 'https://example.test/up');
    const custom = p.transfer.upload('data:text/plain;base64,YQ==', 'https://example.test/up', {
      fileKey: 'doc', fileName: 'a.txt', mimeType: 'text/plain', params: { k: 'v' }, headers: { 'X-List': ['a', 'b'] },
      trustAllHosts: true, httpMethod: 'PUT', id: 'job-1',
    });
    assert.deepEqual(p.posted[0].slice(1), ['FileTransfer', 'upload',
      ['/docs/a.jpg', 'https://example.test/up', null, null, null, null, false, true, null, up.id, null]]);
    assert.deepEqual(p.posted[1][3], ['data:text/plain;base64,YQ==', 'https://example.test/up', 'doc', 'a.txt',
      'text/plain', { k: 'v' }, true, true, { 'X-List': ['a', 'b'] }, 'job-1', 'PUT']);
    assert.equal(custom.id, 'job-1');
    assert.notEqual(up.id, p.transfer.upload('/a', 'https://x/').id);
  });

  it('reports progress to onprogress and settles once with the final result', async () => {
    const p = page();
    const seen = [];
    const down = p.transfer.download('https://example.test/f', '/docs/f.bin', { onprogress: (e) => seen.push(plain(e)) });
    assert.deepEqual(p.posted[0][3], ['https://example.test/f', '/docs/f.bin', false, down.id, null]);
    p.answer(0, 1, { lengthComputable: true, loaded: 5, total: 10 }, true);
    p.answer(0, 1, { lengthComputable: true, loaded: 10, total: 10 }, true);
    p.answer(0, 1, { isFile: true, isDirectory: false, name: 'f.bin', fullPath: '/f.bin', nativeURL: 'ltnfile://localhost/persistent/f.bin' });
    const entry = await down;
    assert.equal(entry.fullPath, '/f.bin');
    assert.deepEqual(seen, [{ lengthComputable: true, loaded: 5, total: 10 }, { lengthComputable: true, loaded: 10, total: 10 }]);
  });

  it('rejects with a FileTransferError whose keys keep the host order', async () => {
    const p = page();
    const down = p.transfer.download('https://example.test/f', '/docs/f.bin');
    // The host's dictionaries arrive with sorted keys.
    const record = { body: 'missing', code: 1, http_status: 404, source: 'https://example.test/f', target: '/docs/f.bin' };
    p.answer(0, 9, record);
    await assert.rejects(down, (e) => {
      assert.ok(e instanceof p.transfer.FileTransferError);
      assert.ok(e instanceof p.lanthorn.LanthornError);
      assert.deepEqual(Object.keys(e), ['code', 'source', 'target', 'http_status', 'body']);
      assert.equal(e.code, p.transfer.FileTransferError.FILE_NOT_FOUND_ERR);
      assert.deepEqual([e.name, e.service, e.action], ['FileTransferError', 'FileTransfer', 'download']);
      assert.deepEqual(plain(e.detail), record);
      return true;
    });
    const up = p.transfer.upload('http://x/etc/passwd', 'https://example.test/up');
    p.answer(1, 9, { code: 1, source: 'http://x/etc/passwd', target: 'https://example.test/up' });
    await assert.rejects(up, (e) => Object.keys(e).join() === 'code,source,target' && e.action === 'upload');
  });

  it('says in one short line what failed, never the whole body', async () => {
    const html = '<html><head><title>502 Bad Gateway</title></head><body>' + 'x'.repeat(10000) + '</body></html>';
    const cases = [
      [{ code: 3, http_status: 502, body: html }, 3, 'file transfer: connection error (HTTP 502): 502 Bad Gateway'],
      [{ code: 3, http_status: 500, body: 'a'.repeat(1000) }, 3, /^file transfer: connection error \(HTTP 500\): a+\u2026$/],
      [{ code: 4, source: 's', target: 't' }, 4, 'file transfer: aborted'],
      [{ code: 1, http_status: 0, body: 'No such file\nat /docs/a' }, 1, 'file transfer: file not found: No such file'],
      [{ code: 9 }, 9, 'file transfer: error 9'],
      // Not a transfer's record: the service is missing, say.
      ['Class not found: FileTransfer', null, 'Class not found: FileTransfer'],
      [null, null, 'FileTransfer.download failed'],
    ];
    for (const [sent, code, message] of cases) {
      const p = page();
      const down = p.transfer.download('https://example.test/f', '/docs/f.bin');
      p.answer(0, 9, sent);
      const e = await down.then(() => assert.fail('resolved'), (x) => x);
      assert.ok(e instanceof p.transfer.FileTransferError, JSON.stringify(sent)?.slice(0, 60));
      assert.equal(e.code, code);
      if (typeof message === 'string') assert.equal(e.message, message);
      else assert.match(e.message, message);
      assert.ok(e.message.length <= 200 && !e.message.includes('\n'), e.message);
      assert.deepEqual(plain([e.detail]), [sent]);
    }
  });

  it('aborts by id without waiting for an answer of its own', async () => {
    const p = page();
    const down = p.transfer.download('https://example.test/f', '/docs/f.bin', { id: 7 });
    down.abort();
    p.transfer.abort('other');
    assert.deepEqual(p.posted[1].slice(1), ['FileTransfer', 'abort', [7]]);
    assert.equal(p.posted[1][0], 'INVALID');
    assert.deepEqual(p.posted[2][3], ['other']);
    p.answer(0, 9, { code: 4, source: 'https://example.test/f', target: '/docs/f.bin' });
    await assert.rejects(down, (e) => e.code === 4);
  });

  it('keeps a throwing onprogress from losing the result', async () => {
    const p = page();
    const up = p.transfer.upload('/a', 'https://x/', { onprogress() { throw new Error('page bug'); } });
    p.answer(0, 1, { lengthComputable: true, loaded: 1, total: 2 }, true);
    p.answer(0, 1, { response: 'ok', bytesSent: 2, responseCode: 200 });
    assert.equal((await up).responseCode, 200);
  });
});
