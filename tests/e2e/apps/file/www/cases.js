// The file plugin through its page API in the real host: file systems, look-up
// and creation, reads and writes, copy and move, removal, paths that try to
// leave their file system, and files loaded as URLs through the app scheme.
// What the host wrote is checked on disk through the test server.
'use strict';
var settle = e2e.settle, same = e2e.sameUnordered;
var file = lanthorn.file;
var APP_ID = 'org.lanthorn.e2e.file';
var SECRET_SIZE = 44; // e2e.json's secret.txt
var PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

var persistent = null, temporary = null, dir = null;

function bytes(buffer) { return Array.from(new Uint8Array(buffer)); }
function names(entries) { return entries.map(function (e) { return e.name; }).sort(); }
function dataFolder() { return e2e.server().then(function (s) { return s.dataHome + '/' + APP_ID; }); }
async function onDisk(path) { return e2e.inspect('stat', { path: path }); }
// A call that must fail with the file error `code`.
async function refused(promise, code, what) {
  var r = await settle(promise);
  e2e.assert(!r.ok, what + ': expected error ' + code + ', got ' + JSON.stringify(r.value));
  e2e.equal(r.value.code, code, what + ' (' + r.value.name + ': ' + r.value.message + ')');
  e2e.assert(r.value instanceof file.FileError && r.value instanceof lanthorn.LanthornError, what + ': a LanthornError');
  e2e.equal(r.value.detail, code, what + ': the host value');
  return r.value;
}

e2e.test('persistent and temporary file systems, by name and by number', async function () {
  var roots = await file.fileSystems();
  var registered = roots.map(function (r) { return r.filesystemName; });
  ['temporary', 'persistent', 'assets-library', 'library', 'library-nosync', 'documents', 'documents-nosync', 'cache', 'bundle']
    .forEach(function (n) { e2e.assert(registered.indexOf(n) >= 0, n + ' registered: ' + registered); });
  e2e.equal(registered.indexOf('root'), -1, 'the whole disk is not a file system');
  e2e.equal(registered.indexOf('assets-library'), 2, 'type numbers keep their places');

  persistent = await file.requestFileSystem('persistent');
  e2e.equal(persistent.name, 'persistent');
  same({ isFile: persistent.root.isFile, isDirectory: persistent.root.isDirectory, fullPath: persistent.root.fullPath,
    name: persistent.root.name, filesystemName: persistent.root.filesystemName },
  { isFile: false, isDirectory: true, fullPath: '/', name: '/', filesystemName: 'persistent' });
  temporary = await file.requestFileSystem(registered.indexOf('temporary'), 1024);
  e2e.equal(temporary.name, 'temporary');
  e2e.equal((await file.requestFileSystem(1)).name, 'persistent', 'type 1');

  var paths = await file.paths();
  e2e.equal(persistent.root.nativeURL, paths.documentsDirectory, 'persistent is the Documents folder');
  e2e.equal(paths.documentsDirectory, 'file://' + (await dataFolder()) + '/Documents/');
  e2e.assert((await file.freeDiskSpace()) > 0, 'free disk space');
  await refused(file.requestFileSystem(roots.length), 1, 'a type past the registry');
  await refused(file.requestFileSystem('persistent', 1e18), 10, 'more space than the disk has');
});

e2e.test('getFile and getDirectory create, refuse and tell files from directories', async function () {
  dir = await file.getDirectory(persistent.root, 'e2e', { create: true });
  same([dir.isDirectory, dir.fullPath, dir.name], [true, '/e2e/', 'e2e']);
  var note = await file.getFile(dir, 'note.txt', { create: true, exclusive: true });
  same([note.isFile, note.fullPath, note.name, note.filesystemName], [true, '/e2e/note.txt', 'note.txt', 'persistent']);
  e2e.assert((await onDisk((await dataFolder()) + '/Documents/e2e/note.txt')).exists, 'created on disk');
  e2e.equal((await file.getFile(dir, 'note.txt', { create: true })).fullPath, '/e2e/note.txt', 'create without exclusive');
  e2e.equal((await file.getFile(persistent.root, 'e2e/x/../note.txt')).fullPath, '/e2e/note.txt', 'a path inside the root');
  await refused(file.getFile(dir, 'note.txt', { create: true, exclusive: true }), 12, 'exclusive on an existing file');
  await refused(file.getFile(dir, 'missing.txt'), 1, 'missing without create');
  await refused(file.getFile(persistent.root, 'e2e'), 11, 'a directory asked for as a file');
  await refused(file.getDirectory(dir, 'note.txt'), 11, 'a file asked for as a directory');
  await refused(file.getDirectory(dir, 'a/b', { create: true }), 3, 'no intermediate directories');
  same(await file.getDirectory('ltnfile://localhost/persistent/', 'e2e'), dir, 'a directory given by its URL');
  same(await file.parent(note), dir);
  same(await file.parent(persistent.root), persistent.root, 'a root is its own parent');
  same(await file.resolve('ltnfile://localhost/persistent/e2e/note.txt'), note);
  e2e.equal(await file.localPath(note), (await dataFolder()) + '/Documents/e2e/note.txt');
  e2e.equal(await file.exists(note.nativeURL), true);
  e2e.equal(await file.isDirectory(dir.nativeURL), true);
  e2e.equal(await file.isDirectory(note.nativeURL), false);
});

e2e.test('text written is read back, whole and in ranges, with its metadata', async function () {
  var note = await file.getFile(dir, 'note.txt');
  var text = 'Gr\u00fc\u00dfe, file \u263a\n';
  var utf8 = new TextEncoder().encode(text);
  e2e.equal(await file.write(note, text), utf8.length, 'UTF-8 bytes written');
  e2e.equal(await file.readText(note), text);
  e2e.equal(await file.readText(note, { start: 0, end: 2 }), 'Gr');
  var meta = await file.metadata(note);
  same([meta.name, meta.fullPath, meta.type, meta.size], ['note.txt', '/e2e/note.txt', 'text/plain', utf8.length]);
  e2e.assert(meta.lastModifiedDate > 1e12, 'milliseconds since 1970: ' + meta.lastModifiedDate);
  e2e.equal(await file.readDataURL(note, { end: 5 }), 'data:text/plain;base64,' + lanthorn.base64.encode(utf8.subarray(0, 5)));
  var plain = await file.getFile(dir, 'plain.txt', { create: true });
  await file.write(plain, 'ABC');
  e2e.equal(await file.readBinaryString(plain), 'ABC');
  await file.write(plain, new Uint8Array([0x66, 0x80, 0x67]));
  await refused(file.readText(plain), 5, 'bytes that are not UTF-8');
  await file.setMetadata(plain, { excludeFromBackup: true });
  await file.remove(plain);
});

e2e.test('bytes written at a position, read in ranges, truncated', async function () {
  var bin = await file.getFile(dir, 'bin.dat', { create: true });
  var ten = new Uint8Array(10).map(function (_, i) { return i; });
  e2e.equal(await file.write(bin, ten.buffer), 10);
  e2e.equal(await file.write(bin, new Uint8Array([0xaa, 0xbb, 0xcc]), 2), 3);
  same(bytes(await file.readArrayBuffer(bin)), [0, 1, 0xaa, 0xbb, 0xcc], 'the rest after the write is gone');
  same(bytes(await file.readArrayBuffer(bin, { start: 1, end: 4 })), [1, 0xaa, 0xbb]);
  same(bytes(await file.readArrayBuffer(bin, { start: 3 })), [0xbb, 0xcc]);
  e2e.equal(await file.truncate(bin, 8), 8);
  same(bytes(await file.readArrayBuffer(bin)), [0, 1, 0xaa, 0xbb, 0xcc, 0, 0, 0], 'extended with zero bytes');
  e2e.equal(await file.truncate(bin, 2), 2);
  e2e.equal((await file.metadata(bin)).size, 2);
  e2e.equal(await file.write(bin, '', 1), 0, 'empty data');
  e2e.equal((await onDisk((await dataFolder()) + '/Documents/e2e/bin.dat')).size, 1, 'cut to the position');
  // Past the bridge's in-message limit both ways.
  var big = new Uint8Array(300 * 1024).map(function (_, i) { return (i * 7) & 0xff; });
  e2e.equal(await file.write(bin, new Blob([big])), big.length);
  var back = new Uint8Array(await file.readArrayBuffer(bin));
  e2e.equal(back.length, big.length);
  e2e.assert(back.every(function (b, i) { return b === big[i]; }), 'the same bytes');
});

e2e.test('list, copy and move, and what they refuse', async function () {
  same(names(await file.list(dir)), ['bin.dat', 'note.txt']);
  same(await file.list(await file.getDirectory(dir, 'empty', { create: true })), [], 'an empty directory');
  var note = await file.getFile(dir, 'note.txt');
  var copy = await file.copyTo(note, dir, 'copy.txt');
  same([copy.isFile, copy.fullPath], [true, '/e2e/copy.txt']);
  e2e.equal(await file.readText(copy), await file.readText(note));
  await refused(file.copyTo(note, dir, 'copy.txt'), 12, 'copy onto an existing name');
  await refused(file.copyTo(note, dir), 9, 'copy onto itself');
  await refused(file.copyTo(dir, dir, 'inside'), 9, 'a directory into itself');
  var badNames = ['a/b', '..', '.', 'x\u0000y'];
  for (var i = 0; i < badNames.length; i++) await refused(file.copyTo(note, dir, badNames[i]), 5, 'name ' + JSON.stringify(badNames[i]));

  var moved = await file.moveTo(copy, dir, 'moved.txt');
  e2e.equal(moved.fullPath, '/e2e/moved.txt');
  await refused(file.resolve(copy), 1, 'the source is gone');
  await refused(file.moveTo(moved, dir, 'empty'), 9, 'a file onto a directory');
  e2e.assert((await file.resolve(moved)).isFile && (await file.resolve('ltnfile://localhost/persistent/e2e/empty')).isDirectory,
    'both still there');
  var other = await file.getFile(dir, 'other.txt', { create: true });
  await file.write(other, 'replaced');
  await file.moveTo(other, dir, 'moved.txt');
  e2e.equal(await file.readText(moved), 'replaced', 'a file moved onto a file replaces it');
  var backup = await file.copyTo(dir, persistent.root, 'e2e-backup');
  same(names(await file.list(backup)), names(await file.list(dir)), 'a directory copied whole');
  var tmp = await file.moveTo(backup, temporary.root);
  same([tmp.filesystemName, tmp.fullPath, tmp.isDirectory], ['temporary', '/e2e-backup/', true], 'across file systems');
});

e2e.test('remove refuses directories with entries and roots; removeRecursively does not', async function () {
  await refused(file.remove(dir), 9, 'a directory with entries');
  await refused(file.remove(persistent.root), 6, 'remove of a root');
  await refused(file.removeRecursively(persistent.root), 6, 'removeRecursively of a root');
  await refused(file.removeRecursively('ltnfile://localhost/temporary'), 6, 'a file system itself');
  await file.remove(await file.getDirectory(dir, 'empty'));
  await file.removeRecursively(await file.resolve('ltnfile://localhost/temporary/e2e-backup/'));
  var folder = await dataFolder();
  e2e.assert((await onDisk(folder + '/Documents/e2e/moved.txt')).exists, 'still there before');
  await file.removeRecursively(dir);
  e2e.assert(!(await onDisk(folder + '/Documents/e2e')).exists, 'gone from disk');
  await refused(file.resolve(dir), 1, 'resolving a removed directory');
  e2e.equal(await file.exists(dir.nativeURL), false);
  await refused(file.remove(dir), 1, 'removing it again');
  dir = await file.getDirectory(persistent.root, 'e2e', { create: true });
});

// ".." never climbs above the root it starts in (at the root it is dropped),
// so these land inside Documents; NUL is refused.
e2e.test('every path stays inside its file system', async function () {
  var folder = await dataFolder();
  var climbing = [
    ['ltnfile://localhost/persistent/../secret.txt', '/secret.txt'],
    ['ltnfile://localhost/persistent/%2e%2e/secret.txt', '/secret.txt'],
    ['ltnfile://localhost/persistent/e2e/..%2f..%2fsecret.txt', '/secret.txt'],
    ['ltnfile://localhost/persistent/%2E%2E/%2e%2e/x', '/x'],
    ['ltnfile://localhost/persistent/../../x', '/x'],
  ];
  for (var i = 0; i < climbing.length; i++) {
    var url = climbing[i][0];
    var read = await settle(file.readText(url));
    e2e.assert(!read.ok, 'read ' + url + ' before anything is there: ' + JSON.stringify(read.value));
    e2e.equal(await file.write(url, 'inside'), 6, 'bytes written to ' + url);
    var entry = await file.resolve(url);
    same([entry.filesystemName, entry.fullPath], ['persistent', climbing[i][1]], url);
    e2e.equal(entry.nativeURL, persistent.root.nativeURL + climbing[i][1].slice(1), url);
    e2e.equal(await file.readText(url), 'inside');
    await file.remove(url);
  }
  e2e.equal((await file.getFile(persistent.root, '../../x', { create: true })).fullPath, '/x');
  e2e.equal((await file.getDirectory(dir, '../../../escaped', { create: true })).fullPath, '/escaped/');
  e2e.equal((await file.resolve('ltnfile://localhost/library/../secret.txt').then(null, function (e) { return e; })).code, 1,
    'nothing climbs out of Library either');
  var nul = 'ltnfile://localhost/persistent/a%00b';
  e2e.assert(!(await settle(file.write(nul, 'x'))).ok && !(await settle(file.resolve(nul))).ok, 'NUL refused');
  await refused(file.getFile(persistent.root, 'a\u0000b', { create: true }), 5, 'NUL in a path');

  e2e.equal((await onDisk(folder + '/secret.txt')).size, SECRET_SIZE, 'the file beside Documents is untouched');
  var strays = [folder + '/x', folder + '/../x', folder + '/../../x', folder + '/escaped', folder + '/../escaped'];
  for (i = 0; i < strays.length; i++) e2e.assert(!(await onDisk(strays[i])).exists, strays[i] + ' made');
  e2e.assert((await onDisk(folder + '/Documents/escaped')).exists, 'made inside instead');
  await file.remove('ltnfile://localhost/persistent/x');
  await file.remove('ltnfile://localhost/persistent/escaped/');
});

e2e.test('bundle is read-only and assets-library finds nothing', async function () {
  var bundle = await file.requestFileSystem('bundle');
  var config = await file.getFile(bundle.root, 'config.xml');
  e2e.assert((await file.readText(config)).indexOf(APP_ID) > 0, 'the bundle reads');
  await refused(file.write(config, 'x'), 6, 'writing into the bundle');
  await refused(file.getFile(bundle.root, 'new.txt', { create: true }), 6, 'creating in the bundle');
  await refused(file.readText('ltnfile://localhost/assets-library/photo.jpg'), 1, 'reading an asset');
  await refused(file.write('ltnfile://localhost/assets-library/photo.jpg', 'x'), 6, 'writing an asset');
});

e2e.test('files load as URLs through the app scheme, and a missing one is 404', async function () {
  var note = await file.getFile(dir, 'caf\u00e9 #1.txt', { create: true });
  await file.write(note, 'loaded as a URL');
  var url = file.urlFor(note);
  e2e.assert(url.indexOf(location.origin + '/_app_file_/') === 0, url);
  var response = await fetch(url);
  e2e.equal(response.status, 200, url);
  e2e.equal(await response.text(), 'loaded as a URL');

  var bin = await file.getFile(temporary.root, 'bytes.bin', { create: true });
  var big = new Uint8Array(200 * 1024).map(function (_, i) { return (i * 13) & 0xff; });
  await file.write(bin, big);
  var got = new Uint8Array(await (await fetch(file.urlFor(bin))).arrayBuffer());
  e2e.equal(got.length, big.length, 'a temporary file');
  e2e.assert(got.every(function (b, i) { return b === big[i]; }), 'the same bytes');

  var png = await file.getFile(dir, 'dot.png', { create: true });
  await file.write(png, lanthorn.base64.decode(PNG));
  var img = new Image();
  await new Promise(function (resolve, reject) {
    img.onload = resolve;
    img.onerror = function () { reject(new Error('the image did not load')); };
    img.src = file.urlFor(png);
  });
  e2e.equal(img.naturalWidth, 1);

  await file.remove(note);
  e2e.equal((await fetch(url)).status, 404, 'a removed file');
  e2e.equal((await fetch(file.urlFor(dir))).status, 404, 'a directory');
  await file.removeRecursively(dir);
});
