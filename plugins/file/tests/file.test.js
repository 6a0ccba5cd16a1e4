'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { hostPage, ok, error, plain } = require('../../../js/test/plugin-host');

const SCRIPT = path.join(__dirname, '..', 'file.js');

function entry(filesystemName, fullPath, isDirectory = false) {
  const name = fullPath === '/' ? '/' : fullPath.replace(/\/$/, '').split('/').pop();
  return {
    isFile: !isDirectory, isDirectory, fullPath, name, filesystemName,
    nativeURL: 'file:///data/' + filesystemName + fullPath.toWellFormed().split('/').map(encodeURIComponent).join('/'),
  };
}

const ROOTS = ['temporary', 'persistent', 'assets-library', 'library', 'cache'].map((n) => entry(n, '/', true));
const NOTE = entry('persistent', '/notes/a.txt');
const NOTES = entry('persistent', '/notes/', true);
const NOTE_URL = 'ltnfile://localhost/persistent/notes/a.txt';
const NOTES_URL = 'ltnfile://localhost/persistent/notes/';

// Answers each action with ok(answers[action]), or what answers[action](args) returns.
function filePage(answers = {}) {
  return hostPage([SCRIPT], (service, action, args) => {
    assert.equal(service, 'File');
    const answer = action in answers ? answers[action] : action === 'requestAllFileSystems' ? ROOTS : null;
    return typeof answer === 'function' ? answer(args) : ok(answer);
  });
}

const sent = (p) => plain(p.posted.map((c) => [c.action, ...c.args]));

describe('lanthorn.file: what reaches the host', () => {
  it('sends each call with the host\'s argument positions and defaults', async () => {
    const calls = [
      [(f) => f.fileSystems(), ['requestAllFileSystems']],
      [(f) => f.requestFileSystem(0, 1024), ['requestFileSystem', 0, 1024]],
      [(f) => f.paths(), ['requestAllPaths']],
      [(f) => f.resolve('file:///data/x'), ['resolveLocalFileSystemURI', 'file:///data/x']],
      [(f) => f.localPath(NOTE), ['_getLocalFilesystemPath', NOTE_URL]],
      [(f) => f.getFile(NOTES, 'a.txt'), ['getFile', NOTES_URL, 'a.txt', { create: false, exclusive: false }]],
      [(f) => f.getFile(NOTES_URL, 'b.txt', { create: 1, exclusive: 'yes' }),
        ['getFile', NOTES_URL, 'b.txt', { create: true, exclusive: true }]],
      [(f) => f.getDirectory(NOTES, 'sub', { create: true }), ['getDirectory', NOTES_URL, 'sub', { create: true, exclusive: false }]],
      [(f) => f.parent(NOTE), ['getParent', NOTE_URL]],
      [(f) => f.metadata(NOTE), ['getFileMetadata', NOTE_URL]],
      [(f) => f.setMetadata(NOTE, { excludeFromBackup: true }), ['setMetadata', NOTE_URL, { 'com.apple.MobileBackup': 1 }]],
      [(f) => f.setMetadata(NOTE, { 'com.apple.MobileBackup': 0 }), ['setMetadata', NOTE_URL, { 'com.apple.MobileBackup': 0 }]],
      [(f) => f.remove(NOTE), ['remove', NOTE_URL]],
      [(f) => f.removeRecursively(NOTES), ['removeRecursively', NOTES_URL]],
      // Without a new name the host keeps the source's: two arguments, not a null third.
      [(f) => f.copyTo(NOTE, ROOTS[1]), ['copyTo', NOTE_URL, 'ltnfile://localhost/persistent/']],
      [(f) => f.moveTo(NOTE, NOTES, 'b.txt'), ['moveTo', NOTE_URL, NOTES_URL, 'b.txt']],
      [(f) => f.list(NOTES), ['readEntries', NOTES_URL]],
      // An end the host is not given counts as 0: the whole file is -1.
      [(f) => f.readText(NOTE), ['readAsText', NOTE_URL, 'UTF-8', 0, -1]],
      [(f) => f.readText(NOTE, { start: 2, end: 5, encoding: 'utf-8' }), ['readAsText', NOTE_URL, 'utf-8', 2, 5]],
      [(f) => f.readDataURL(NOTE, { start: 3 }), ['readAsDataURL', NOTE_URL, 3, -1]],
      [(f) => f.readArrayBuffer(NOTE, { end: 4.9 }), ['readAsArrayBuffer', NOTE_URL, 0, 4]],
      [(f) => f.readBinaryString(NOTE), ['readAsBinaryString', NOTE_URL, 0, -1]],
      [(f) => f.write(NOTE, 'hi'), ['write', NOTE_URL, 'hi', 0]],
      [(f) => f.write(NOTE, 'hi', 7), ['write', NOTE_URL, 'hi', 7]],
      [(f) => f.truncate(NOTE, 3), ['truncate', NOTE_URL, 3]],
      [(f) => f.freeDiskSpace(), ['getFreeDiskSpace']],
      [(f) => f.exists('/data/a b'), ['testFileExists', '/data/a b']],
      [(f) => f.isDirectory('file:///data/a%20b/'), ['testDirectoryExists', '/data/a b/']],
    ];
    for (const [run, expected] of calls) {
      const p = filePage();
      await run(p.lanthorn.file);
      assert.deepEqual(sent(p), [expected]);
    }
  });

  it('writes URLs that keep every character of the full path', async () => {
    const cases = [
      [entry('temporary', '/a b.txt'), 'ltnfile://localhost/temporary/a%20b.txt'],
      [entry('temporary', '/100%/x?v=2#top'), 'ltnfile://localhost/temporary/100%25/x%3Fv%3D2%23top'],
      [entry('persistent', '/caf\u00e9/\u263a.txt'), 'ltnfile://localhost/persistent/caf%C3%A9/%E2%98%BA.txt'],
      [entry('persistent', '/lone\uD800.txt'), 'ltnfile://localhost/persistent/lone%EF%BF%BD.txt'],
      [ROOTS[0], 'ltnfile://localhost/temporary/'],
      // Text is the caller's URL, as given.
      ['ltnfile://localhost/persistent/a%20b.txt', 'ltnfile://localhost/persistent/a%20b.txt'],
      [{ nativeURL: 'file:///data/x.txt' }, 'file:///data/x.txt'],
    ];
    const p = filePage();
    for (const [e] of cases) await p.lanthorn.file.metadata(e);
    assert.deepEqual(sent(p).map((c) => c[1]), cases.map((c) => c[1]));
  });

  it('refuses what it cannot send before asking the host', async () => {
    const p = filePage();
    const f = p.lanthorn.file;
    const refused = [
      f.metadata(null), f.metadata(''), f.metadata({ name: 'a.txt' }), f.list(42),
      f.getFile(NOTES, undefined), f.copyTo(NOTE, {}), f.readText(NOTE, { start: 'soon' }),
      f.write(NOTE, 42), f.write(NOTE, { text: 'x' }), f.write(NOTE, null), f.write(NOTE, 'x', NaN),
      f.requestFileSystem(null), f.exists(undefined),
    ];
    for (const r of refused) await assert.rejects(r, { name: 'TypeError' });
    assert.equal(p.posted.length, 0);
  });
});

describe('lanthorn.file: answers', () => {
  it('turns the host\'s error codes into named errors', async () => {
    const names = {
      1: 'NotFoundError', 2: 'SecurityError', 3: 'AbortError', 4: 'NotReadableError', 5: 'EncodingError',
      6: 'NoModificationAllowedError', 8: 'SyntaxError', 9: 'InvalidModificationError', 10: 'QuotaExceededError',
      11: 'TypeMismatchError', 12: 'PathExistsError', 99: 'FileError',
    };
    for (const [code, name] of Object.entries(names)) {
      const p = filePage({ getFile: () => error(Number(code)) });
      const e = await p.lanthorn.file.getFile(NOTES, 'a.txt').then(() => null, (x) => x);
      assert.ok(e instanceof p.lanthorn.file.FileError && e instanceof p.lanthorn.LanthornError, name);
      assert.deepEqual([e.name, e.code, e.detail, e.service, e.action], [name, Number(code), Number(code), 'File', 'getFile']);
      assert.match(e.message, /^getFile: /);
    }
  });

  it('keeps a refusal given as text as the message, and names one given as nothing', async () => {
    const long = 'Cannot resolve URL to a file\n' + 'trace '.repeat(100);
    const p = filePage({
      _getLocalFilesystemPath: () => error(long),
      setMetadata: () => error(null),
    });
    const bare = hostPage([SCRIPT]);
    delete bare.ctx.webkit;
    // [page, call, action, message, host value]
    const cases = [
      [p, () => p.lanthorn.file.localPath(NOTE), '_getLocalFilesystemPath', 'Cannot resolve URL to a file', long],
      [p, () => p.lanthorn.file.setMetadata(NOTE, { excludeFromBackup: false }), 'setMetadata', 'setMetadata failed', null],
      [bare, () => bare.lanthorn.file.paths(), 'requestAllPaths', 'lanthorn: native bridge unavailable', 'lanthorn: native bridge unavailable'],
    ];
    for (const [page, run, action, message, detail] of cases) {
      const e = await run().then(() => assert.fail('resolved'), (x) => x);
      assert.ok(e instanceof page.lanthorn.file.FileError, action);
      assert.deepEqual([e.name, e.code, e.action, e.message, e.detail], ['FileError', null, action, message, detail]);
    }
  });

  it('passes entries and values on, and gives numbers and booleans their types', async () => {
    const bytes = Buffer.from('hello, file');
    const p = filePage({
      getFile: NOTE, readEntries: [NOTE, NOTES],
      readAsArrayBuffer: { LTNType: 'ArrayBuffer', data: bytes.toString('base64') },
      getFreeDiskSpace: '123456789012', testFileExists: 1, testDirectoryExists: 0, remove: null, write: 11,
    });
    const f = p.lanthorn.file;
    assert.deepEqual(plain(await f.getFile(NOTES, 'a.txt')), NOTE);
    assert.deepEqual(plain(await f.list(NOTES)), [NOTE, NOTES]);
    const buffer = await f.readArrayBuffer(NOTE);
    assert.equal(Object.prototype.toString.call(buffer), '[object ArrayBuffer]');
    assert.equal(Buffer.from(buffer).toString(), 'hello, file');
    assert.equal(await f.freeDiskSpace(), 123456789012);
    assert.equal(await f.exists('/data'), true);
    assert.equal(await f.isDirectory('/data'), false);
    assert.equal(await f.remove(NOTE), undefined);
    assert.equal(await f.write(NOTE, 'hello, file'), 11);
  });
});

describe('lanthorn.file.requestFileSystem', () => {
  it('finds a name\'s type number in the registry, whose numbers may shift', async () => {
    const shifted = ROOTS.filter((r) => r.filesystemName !== 'temporary');
    const p = filePage({
      requestAllFileSystems: shifted,
      requestFileSystem: ([type]) => ok({ name: shifted[type].filesystemName, root: shifted[type] }),
    });
    const fs = await p.lanthorn.file.requestFileSystem('cache');
    assert.equal(fs.name, 'cache');
    assert.deepEqual(sent(p), [['requestAllFileSystems'], ['requestFileSystem', 3, 0]]);
  });

  it('answers an unknown name as the host answers an unknown type', async () => {
    const p = filePage();
    await assert.rejects(p.lanthorn.file.requestFileSystem('root', 10), { name: 'NotFoundError', code: 1, action: 'requestFileSystem' });
    assert.deepEqual(sent(p), [['requestAllFileSystems']]);
  });
});

describe('lanthorn.file.write', () => {
  const written = (p) => p.posted.map((c) => c.args[1]);
  const decoded = (arg) => Buffer.from(arg.data, 'base64');

  it('sends binary data as bytes: a typed array only its own view', async () => {
    const p = filePage({ write: 3 });
    const whole = new Uint8Array([1, 2, 3, 4, 5, 6]);
    await p.lanthorn.file.write(NOTE, whole.buffer);
    await p.lanthorn.file.write(NOTE, whole.subarray(2, 5), 9);
    await p.lanthorn.file.write(NOTE, new DataView(whole.buffer, 4));
    const [a, b, c] = written(p);
    assert.equal(a.LTNType, 'ArrayBuffer');
    assert.deepEqual([...decoded(a)], [1, 2, 3, 4, 5, 6]);
    assert.deepEqual([...decoded(b)], [3, 4, 5]);
    assert.deepEqual([...decoded(c)], [5, 6]);
    assert.equal(p.posted[1].args[2], 9);
  });

  it('sends a Blob\'s bytes, and calls made after it still come after it', async () => {
    const p = filePage({ write: 4, readAsText: 'blob' });
    p.ctx.Blob = Blob;
    const f = p.lanthorn.file;
    const [count, text] = await Promise.all([f.write(NOTE, new Blob(['bl', 'ob'])), f.readText(NOTE)]);
    assert.deepEqual([count, text], [4, 'blob']);
    assert.deepEqual(p.posted.map((c) => c.action), ['write', 'readAsText']);
    assert.equal(decoded(written(p)[0]).toString(), 'blob');
  });
});

describe('lanthorn.file.urlFor', () => {
  const photo = entry('persistent', '/photos/caf\u00e9 #1.jpg');

  it('maps the device path onto the app scheme\'s file route', () => {
    const p = filePage();
    p.ctx.LTN_ASSETS_URL = 'app://localhost';
    const f = p.lanthorn.file;
    assert.equal(f.urlFor(photo), 'app://localhost/_app_file_/data/persistent/photos/caf%C3%A9%20%231.jpg');
    assert.equal(f.urlFor('file://localhost/data/a%3Fb.txt'), 'app://localhost/_app_file_/data/a%3Fb.txt');
    // Without the host's hint the page's own origin serves the route.
    delete p.ctx.LTN_ASSETS_URL;
    p.ctx.location = { protocol: 'notes:', host: 'example.app', origin: 'null' };
    assert.equal(f.urlFor(NOTE), 'notes://example.app/_app_file_/data/persistent/notes/a.txt');
  });

  it('gives pages loaded from files the entry\'s own file URL', () => {
    const p = filePage();
    p.ctx.location = { protocol: 'file:', host: '' };
    assert.equal(p.lanthorn.file.urlFor(photo), photo.nativeURL);
  });

  it('throws for what has no device path', () => {
    const f = filePage().lanthorn.file;
    for (const bad of [NOTE_URL, { fullPath: '/a' }, null, entry('assets-library', '/x.jpg').nativeURL.replace('file:', 'assets-library:')]) {
      assert.throws(() => f.urlFor(bad), { name: 'TypeError' });
    }
  });
});
