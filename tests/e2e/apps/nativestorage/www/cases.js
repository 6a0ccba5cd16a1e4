// The key-value storage plugin through its page API in the real host; the
// stores are read back from disk through the test server after each write.
'use strict';
var settle = e2e.settle, same = e2e.sameUnordered, inspect = e2e.inspect;
var ns = lanthorn.nativeStorage;
var APP_ID = 'org.lanthorn.e2e.nativestorage';

var SERVICE = 'NativeStorage';
function raw(action, args) { return lanthorn.execPromise(SERVICE, action, args); }
function settleRaw(promise) { return e2e.settleRaw(promise, SERVICE); }

var serverInfo = null;
function storeFile(rel) { return serverInfo.configHome + '/' + APP_ID + '/' + rel; }
// {key: type letter} of a store file, read by the sqlite3 program.
async function onDisk(rel) {
  if (!serverInfo) serverInfo = await e2e.server();
  var answer = await inspect('query', { db: storeFile(rel), sql: 'SELECT key, type FROM kv ORDER BY key' });
  if (!answer.rows) throw new Error('cannot read ' + rel + ': ' + JSON.stringify(answer));
  var out = {};
  answer.rows.forEach(function (r) { out[r.key] = r.type; });
  return out;
}

e2e.test('typed values are on disk when their promise resolves and read back with the platform rules', async function () {
  var writes = [
    ['putBoolean', 'flag', true, true, 'b'], ['putBoolean', 'off', false, false, 'b'],
    ['putInt', 'count', 42, 42, 'i'], ['putInt', 'cut', 3.9, 3, 'i'], ['putInt', 'parsed', '17 apples', 17, 'i'],
    ['putInt', 'none', 'apples', 0, 'i'], ['putDouble', 'ratio', 2.5, 2.5, 'd'], ['putDouble', 'sci', '1.25e2x', 125, 'd'],
    ['putString', 'name', 'Ada', 'Ada', 's'], ['putString', 'digits', '0123', '0123', 's'], ['putString', 'yes', ' Yes', ' Yes', 's'],
  ];
  for (var i = 0; i < writes.length; i++) {
    var w = writes[i];
    e2e.equal(await ns[w[0]](w[1], w[2]), w[3], w[0] + ' ' + w[1]);
    e2e.equal((await onDisk('defaults.sqlite'))[w[1]], w[4], w[1] + ' written with its kind');
  }
  var reads = [
    ['getBoolean', 'flag', true], ['getBoolean', 'off', false], ['getBoolean', 'never', false], ['getBoolean', 'count', true],
    ['getBoolean', 'digits', true], ['getBoolean', 'yes', true], ['getBoolean', 'name', false],
    ['getInt', 'count', 42], ['getInt', 'ratio', 2], ['getInt', 'digits', 123], ['getInt', 'never', 0], ['getInt', 'flag', 1],
    ['getDouble', 'ratio', 2.5], ['getDouble', 'count', 42], ['getDouble', 'never', 0],
    ['getString', 'name', 'Ada'], ['getString', 'count', '42'], ['getString', 'flag', '1'], ['getString', 'ratio', '2.5'],
    ['getString', 'never', null],
  ];
  for (i = 0; i < reads.length; i++) {
    e2e.equal(await ns[reads[i][0]](reads[i][1]), reads[i][2], reads[i][0] + ' ' + reads[i][1]);
  }
});

e2e.test('items hold any JSON value and fail with their codes', async function () {
  var settings = { theme: 'dark', sizes: [1, 2.5, 'x', null], nested: { ok: true, text: 'caf\u00e9 \ud83d\ude00' } };
  same(await ns.setItem('settings', settings), settings);
  same(await ns.getItem('settings'), settings);
  e2e.equal(await ns.getItem('count'), 42, 'an integer reads as its text');
  var never = (await settle(ns.getItem('never'))).value;
  e2e.assert(never instanceof ns.NativeStorageError && never instanceof lanthorn.LanthornError, 'a LanthornError: ' + never);
  same([never.code, never.detail, never.action], [ns.ITEM_NOT_FOUND, 2, 'getItem']);
  e2e.equal((await settle(ns.getItem('name'))).value.code, ns.JSON_ERROR, 'text that is not JSON');
  // Native answers: null value 3 (stored value kept), absent 2, no string form 2.
  same(await settleRaw(raw('setItem', ['settings', null])), { ok: false, value: 3 });
  same(await ns.getItem('settings'), settings, 'unchanged by a null value');
  same(await settleRaw(raw('setItem', [null, '"x"'])), { ok: false, value: 3 });
  same(await settleRaw(raw('getItem', [null])), { ok: false, value: 3 });
  same(await settleRaw(raw('getItem', ['never'])), { ok: false, value: 2 });
  same(await raw('putString', ['object', { a: [1, 2] }]), { a: [1, 2] });
  same(await settleRaw(raw('getItem', ['object'])), { ok: false, value: 2 });
  e2e.equal(await ns.getString('object'), null);
});

e2e.test('remove, keys and missing references', async function () {
  var keys = await ns.keys();
  ['count', 'flag', 'name', 'object', 'settings'].forEach(function (k) { e2e.assert(keys.indexOf(k) >= 0, k + ' listed'); });
  same(keys, keys.slice().sort(), 'sorted');
  await ns.removeItem('name');
  e2e.equal(await ns.getString('name'), null);
  e2e.assert(!('name' in await onDisk('defaults.sqlite')), 'removed on disk');
  await ns.removeItem('never');
  var nullKey = [
    ['putBoolean', [null, true], 'Reference was null'], ['getInt', [], 'Reference was null'],
    ['putString', [7, 'x'], 'Reference was null'], ['remove', [null], 'Reference was null'],
    ['initWithSuiteName', [null], 'Reference or SuiteName was null'],
  ];
  for (var i = 0; i < nullKey.length; i++) {
    same(await settleRaw(raw(nullKey[i][0], nullKey[i][1])), { ok: false, value: nullKey[i][2] }, nullKey[i][0]);
  }
  e2e.assert(!(await settleRaw(raw('putInt', ['lonely']))).ok, 'a put without a value fails');
  e2e.equal(await ns.getInt('lonely'), 0, 'and stores nothing');
});

e2e.test('writes sent together all land', async function () {
  var writes = [];
  for (var i = 0; i < 40; i++) writes.push(ns.setItem('bulk-' + i, { i: i }), ns.putInt('int-' + i, i));
  await Promise.all(writes);
  var disk = await onDisk('defaults.sqlite');
  for (i = 0; i < 40; i++) {
    e2e.assert(disk['bulk-' + i] && disk['int-' + i], 'write ' + i + ' on disk');
    e2e.equal(await ns.getInt('int-' + i), i);
  }
});

e2e.test('clear empties the application store', async function () {
  await ns.clear();
  same(await ns.keys(), []);
  same(await onDisk('defaults.sqlite'), {});
  await ns.setItem('keep-me', 'kept');
});

e2e.test('lone surrogates arrive as U+FFFD instead of making the call vanish', async function () {
  e2e.equal(await ns.putString('lone', 'x\uD800y'), 'x\uFFFDy');
  e2e.equal(await ns.getString('lone'), 'x\uFFFDy');
  e2e.equal(await ns.getString('lone\uDC00key'), null);
  // A page side that posts such text itself is mended by the host.
  webkit.messageHandlers.lanthorn.postMessage(['INVALID', 'NativeStorage', 'putString', ['raw', 'a\uDBFF']]);
  e2e.equal(await ns.getString('raw'), 'a\uFFFD');
  await ns.removeItem('lone');
  await ns.removeItem('raw');
});

e2e.test('a suite is a separate store, and clear empties only the selected one', async function () {
  var invalid = ['', '.', '..', '../escape', 'a/b', 'bad name', 'x'.repeat(129), 'nul\u0000'];
  for (var i = 0; i < invalid.length; i++) {
    var r = await settle(ns.initWithSuiteName(invalid[i]));
    e2e.equal(r.ok ? 'accepted' : r.value.message, 'Invalid SuiteName', JSON.stringify(invalid[i]));
  }
  same(await ns.keys(), ['keep-me'], 'still the application store');
  await ns.initWithSuiteName('group.example.shared');
  same(await ns.keys(), [], 'the suite starts empty');
  await ns.setItem('shared', { v: 1 });
  await ns.putInt('n', 5);
  same(await ns.keys(), ['n', 'shared']);
  same(await onDisk('defaults/group.example.shared.sqlite'), { n: 'i', shared: 's' });
  same(await onDisk('defaults.sqlite'), { 'keep-me': 's' }, 'the application store untouched');
  await ns.clear();
  same(await ns.keys(), []);
  same(await onDisk('defaults/group.example.shared.sqlite'), {});
  same(await onDisk('defaults.sqlite'), { 'keep-me': 's' }, 'clear of the suite leaves the application store');
  var strays = [storeFile('escape.sqlite'), serverInfo.configHome + '/escape.sqlite', storeFile('defaults/a')];
  for (i = 0; i < strays.length; i++) e2e.assert(!(await inspect('stat', { path: strays[i] })).exists, strays[i]);
});
