// The SQLite plugin through its page API (and its raw actions where the
// exact native shapes matter), in the real host.
'use strict';
var settle = e2e.settle, same = e2e.sameUnordered, inspect = e2e.inspect;
var sqlite = lanthorn.sqlite;
var APP_ID = 'org.lanthorn.e2e.sqlite';

var SERVICE = 'SQLitePlugin';
function raw(action, args) { return lanthorn.execPromise(SERVICE, action, [args]); }
function settleRaw(promise) { return e2e.settleRaw(promise, SERVICE); }
function batch(name, executes) { return raw('backgroundExecuteSqlBatch', { dbargs: { dbname: name }, executes: executes }); }
function st(sql, params) { return { sql: sql, params: params || [] }; }
function ok(result) { return { type: 'success', result: result }; }
function failed(error) { return { type: 'error', error: error, result: error }; }

var serverInfo = null;
async function connectServer() { if (!serverInfo) serverInfo = await e2e.server(); }
async function exists(file) { return (await inspect('stat', { path: file })).exists; }
function folder(sub) { return serverInfo.dataHome + '/' + APP_ID + '/' + sub; }
async function mainFile(db) {
  var list = (await db.executeSql('PRAGMA database_list')).rows;
  return list.filter(function (r) { return r.name === 'main'; })[0].file;
}

e2e.test('open, close and delete answer with their texts', async function () {
  e2e.equal(await raw('open', { name: 'life.db' }), 'Database opened');
  same(await settleRaw(raw('open', { name: 'life.db', dblocation: 'libs' })),
    { ok: false, value: 'INTERNAL PLUGIN ERROR: database already open' }, 'second open of a name');
  e2e.equal(await raw('echoStringValue', { value: 'echo' }), 'echo');
  e2e.equal(await raw('close', { path: 'life.db' }), 'DB closed');
  same(await settleRaw(raw('close', { path: 'life.db' })),
    { ok: false, value: 'INTERNAL PLUGIN ERROR: Specified db was not open' }, 'second close');
  same(await settleRaw(raw('close', {})), { ok: false, value: 'INTERNAL PLUGIN ERROR: You must specify database path' });
  same(await settleRaw(raw('executeSql', { dbargs: { dbname: 'life.db' }, ex: st('SELECT 1') })),
    { ok: false, value: 'INTERNAL PLUGIN ERROR: No such database, you must open it first' }, 'statement on a closed db');
  var notOpen = 'INTERNAL PLUGIN ERROR: No such database, you must open it first';
  same(await batch('life.db', [st('SELECT 1'), st('SELECT 2')]), [failed(notOpen), failed(notOpen)], 'batch on a closed db');
  var noName = 'INTERNAL PLUGIN ERROR: You must specify database path';
  same(await raw('backgroundExecuteSqlBatch', { executes: [st('SELECT 1')] }), [failed(noName)], 'batch without dbargs');
  e2e.equal(await raw('delete', { path: 'life.db' }), 'DB deleted');
  same(await settleRaw(raw('delete', { path: 'life.db' })), { ok: false, value: 'The database does not exist on that path' });
  same(await settleRaw(raw('delete', {})), { ok: false, value: noName });

  // The same through the page API.
  var db = await sqlite.openDatabase({ name: 'api.db' });
  e2e.equal(db.location, 'docs');
  e2e.equal(await db.close(), 'DB closed');
  var closed = await settle(db.executeSql('SELECT 1'));
  e2e.equal(closed.value.name, 'SQLiteError');
  e2e.assert(closed.value instanceof sqlite.SQLiteError && closed.value instanceof lanthorn.LanthornError, 'a LanthornError');
  same([closed.value.message, closed.value.code, closed.value.detail, closed.value.action], [notOpen, 0, notOpen, 'executeSql']);
  e2e.equal(await sqlite.deleteDatabase('api.db'), 'DB deleted');
  e2e.equal((await settle(sqlite.openDatabase({ name: '' }))).value.name, 'TypeError');
  e2e.equal(await sqlite.echoTest('ping'), 'ping');
});

e2e.test('batch items and single statements have the exact result shapes', async function () {
  await raw('open', { name: 'shapes.db' });
  var items = await batch('shapes.db', [
    st('CREATE TABLE t(id INTEGER PRIMARY KEY, v)'),
    st('INSERT INTO t(v) VALUES(?)', ['a']),
    st('INSERT INTO t(v) VALUES(?), (?)', ['b', 'c']),
    st('SELEC nonsense'),
    st('UPDATE t SET v = v || ? WHERE id > 1', ['!']),
    st('SELECT id, v FROM t ORDER BY id'),
    { params: [1] },
    st('DELETE FROM t WHERE id = 99'),
  ]);
  same(items, [
    ok({ rows: [], rowsAffected: 0 }),
    ok({ rows: [], rowsAffected: 1, insertId: 1 }),
    ok({ rows: [], rowsAffected: 2, insertId: 3 }),
    failed({ code: 5, message: 'near "SELEC": syntax error' }),
    // An UPDATE reports the connection's last insert.
    ok({ rows: [], rowsAffected: 2, insertId: 3 }),
    ok({ rows: [{ id: 1, v: 'a' }, { id: 2, v: 'b!' }, { id: 3, v: 'c!' }], rowsAffected: 0 }),
    failed('INTERNAL PLUGIN ERROR: You must specify a sql query to execute'),
    ok({ rows: [], rowsAffected: 0 }),
  ]);
  same(await raw('backgroundExecuteSqlBatch', { dbargs: { dbname: 'shapes.db' } }), [], 'no executes');
  same(await raw('executeSql', { dbargs: { dbname: 'shapes.db' }, ex: st('SELECT count(*) AS n FROM t') }),
    { rows: [{ n: 3 }], rowsAffected: 0 });
  same(await settleRaw(raw('executeSql', { dbargs: { dbname: 'shapes.db' }, ex: st('SELECT * FROM nowhere') })),
    { ok: false, value: { code: 5, message: 'no such table: nowhere' } });

  // The page API turns error items into SQLiteErrors.
  var db = await sqlite.openDatabase({ name: 'shapes-api.db' });
  var mixed = await db.executeBatch(['SELECT 1 AS one', 'SELECT * FROM nowhere']);
  same(mixed[0], ok({ rows: [{ one: 1 }], rowsAffected: 0 }));
  e2e.equal(mixed[1].type, 'error');
  e2e.equal(mixed[1].error.code, 5);
  e2e.equal(mixed[1].error.message, 'no such table: nowhere');
  await db.close();
  await raw('close', { path: 'shapes.db' });
});

e2e.test('parameters bind by their JSON kind and columns read by their storage class', async function () {
  var db = await sqlite.openDatabase({ name: 'values.db' });
  var binds = [
    [true, 'real', 1], [false, 'real', 0], [3, 'integer', 3], [3.5, 'real', 3.5], [-7, 'integer', -7],
    ['3', 'text', '3'], ['caf\u00e9 \ud83d\ude00', 'text', 'caf\u00e9 \ud83d\ude00'], [null, 'null', null],
    [{ a: 1 }, 'text', '{"a":1}'], [[1, 'x'], 'text', '[1,"x"]'], [9007199254740991, 'integer', 9007199254740991],
  ];
  for (var i = 0; i < binds.length; i++) {
    var r = await db.executeSql('SELECT typeof(?1) AS t, ?1 AS v', [binds[i][0]]);
    same(r.rows, [{ t: binds[i][1], v: binds[i][2] }], 'parameter ' + JSON.stringify(binds[i][0]));
  }
  // A later column of the same name wins; text that is not UTF-8 is left out.
  same((await db.executeSql('SELECT 1 AS a, 2 AS a')).rows, [{ a: 2 }]);
  var row = (await db.executeSql(
    "SELECT CAST(X'C3A9' AS TEXT) AS t, X'41' AS blob, X'FF00' AS bad, CAST(X'80' AS TEXT) AS badText, " +
    "'x' || char(0) || 'y' AS nul, 0.1 + 0.2 AS f, NULL AS n")).rows[0];
  same(row, { t: '\u00e9', blob: 'A', nul: 'x\u0000y', f: 0.30000000000000004, n: null });
  // Only the first statement of a text runs; a text without one runs nothing.
  await db.executeSql('CREATE TABLE m(x)');
  same(await db.executeSql('INSERT INTO m VALUES(1); DELETE FROM m'), { rows: [], rowsAffected: 1, insertId: 1 });
  same((await db.executeSql('SELECT count(*) AS n FROM m')).rows, [{ n: 1 }]);
  same(await db.executeSql('  -- only a comment'), { rows: [], rowsAffected: 0 });
  await db.close();
});

e2e.test('errors carry the plugin codes: 6 constraint, 4 full, 5 SQL error, 0 others', async function () {
  var db = await sqlite.openDatabase({ name: 'codes.db' });
  await db.executeSql('CREATE TABLE u(k UNIQUE NOT NULL, n INTEGER CHECK(n >= 0))');
  await db.executeSql('CREATE TABLE ip(id INTEGER PRIMARY KEY)');
  await db.executeSql('CREATE TABLE big(b)');
  await db.executeSql('INSERT INTO u VALUES(1, 1)');
  var cases = [
    ['INSERT INTO u VALUES(1, 2)', [], 6, 'UNIQUE constraint failed: u.k'],
    ['INSERT INTO u VALUES(NULL, 2)', [], 6, 'NOT NULL constraint failed: u.k'],
    ['INSERT INTO u VALUES(2, -1)', [], 6, 'CHECK constraint failed: n >= 0'],
    ['SELECT * FROM missing', [], 5, 'no such table: missing'],
    ["INSERT INTO ip VALUES('not a number')", [], 0, 'datatype mismatch'],
    ['SELECT ?', [1, 2], 0, 'column index out of range'],
  ];
  for (var i = 0; i < cases.length; i++) {
    var r = await settle(db.executeSql(cases[i][0], cases[i][1]));
    e2e.assert(!r.ok, cases[i][0] + ' failed');
    e2e.equal(r.value.code, cases[i][2], cases[i][0]);
    e2e.equal(r.value.message, cases[i][3], cases[i][0]);
  }
  var pages = (await db.executeSql('PRAGMA page_count')).rows[0].page_count;
  await db.executeSql('PRAGMA max_page_count = ' + (pages + 2));
  var full = await settle(db.executeSql('INSERT INTO big VALUES(randomblob(200000))'));
  e2e.equal(full.value.code, 4, 'a database at its page limit');
  e2e.equal(full.value.message, 'database or disk is full');
  await db.close();

  // A file that is no database fails the self-test and stays closed.
  same(await settleRaw(raw('open', { name: 'not-a-database.db' })), { ok: false, value: 'Unable to open DB with key' });
  same(await settleRaw(raw('close', { path: 'not-a-database.db' })),
    { ok: false, value: 'INTERNAL PLUGIN ERROR: Specified db was not open' });
});

e2e.test('the three locations are separate folders of the application', async function () {
  await connectServer();
  var expected = { docs: 'Documents/where.db', libs: 'Library/where.db', nosync: 'Library/LocalDatabase/where.db' };
  var locations = Object.keys(expected);
  for (var i = 0; i < locations.length; i++) {
    var db = await sqlite.openDatabase({ name: 'where.db', location: locations[i] });
    e2e.equal(await mainFile(db), folder(expected[locations[i]]), locations[i]);
    await db.executeSql('CREATE TABLE w(loc)');
    await db.executeSql('INSERT INTO w VALUES(?)', [locations[i]]);
    await db.close();
  }
  for (i = 0; i < locations.length; i++) {
    db = await sqlite.openDatabase({ name: 'where.db', location: locations[i] });
    same((await db.executeSql('SELECT loc FROM w')).rows, [{ loc: locations[i] }], 'only its own rows');
    await db.close();
  }
  e2e.equal(await sqlite.deleteDatabase({ name: 'where.db', location: 'libs' }), 'DB deleted');
  e2e.assert(!(await exists(folder(expected.libs))), 'libs file removed');
  e2e.assert(await exists(folder(expected.docs)), 'docs file kept');
  e2e.assert(await exists(folder(expected.nosync)), 'nosync file kept');
  same(await settleRaw(raw('open', { name: 'x.db', dblocation: 'tmp' })),
    { ok: false, value: 'INTERNAL PLUGIN ERROR: open with database name missing' }, 'unknown location');
  e2e.equal((await settle(sqlite.openDatabase({ name: 'x.db', location: 'tmp' }))).value.name, 'TypeError');
});

e2e.test('database names that are paths are refused', async function () {
  await connectServer();
  var names = ['', '.', '..', 'a/b.db', '../escape.db', '../../escape.db', serverInfo.work + '/abs.db', 'nul\u0000.db', 'dir/', 42];
  for (var i = 0; i < names.length; i++) {
    var label = JSON.stringify(names[i]);
    same(await settleRaw(raw('open', { name: names[i] })),
      { ok: false, value: 'INTERNAL PLUGIN ERROR: open with database name missing' }, 'open ' + label);
    if (typeof names[i] === 'string') {
      same(await settleRaw(raw('delete', { path: names[i] })),
        { ok: false, value: 'INTERNAL PLUGIN ERROR: delete with no valid database path found' }, 'delete ' + label);
    }
  }
  var leaks = [folder('escape.db'), serverInfo.dataHome + '/escape.db', serverInfo.work + '/abs.db', folder('Documents/a')];
  for (i = 0; i < leaks.length; i++) e2e.assert(!(await exists(leaks[i])), leaks[i] + ' not created');
  // Any other file name is fine.
  var db = await sqlite.openDatabase({ name: 'n\u00e4me with spaces.db' });
  e2e.equal(await mainFile(db), folder('Documents/n\u00e4me with spaces.db'));
  await db.close();
});

e2e.test('ATTACH and VACUUM INTO reach only the application folders', async function () {
  await connectServer();
  var db = await sqlite.openDatabase({ name: 'attach.db' });
  await db.executeSql('CREATE TABLE a(x)');
  var outside = serverInfo.work + '/outside.db';
  var refused = [
    ["ATTACH '" + outside + "' AS o", []],
    ["VACUUM INTO '" + outside + "'", []],
    ["ATTACH '../../../outside.db' AS o", []],
    ["ATTACH 'file:" + outside + "' AS o", []],
    ['ATTACH ? AS o', [outside]],
    ["ATTACH '" + folder('Documents/../../outside-app.db') + "' AS o", []],
  ];
  for (var i = 0; i < refused.length; i++) {
    var r = await settle(db.executeSql(refused[i][0], refused[i][1]));
    e2e.assert(!r.ok, refused[i][0] + ' refused');
    e2e.equal(r.value.code, 0, refused[i][0]);
    e2e.assert(/not authorized|authorization denied/.test(r.value.message), refused[i][0] + ': ' + r.value.message);
  }
  e2e.assert(!(await exists(outside)), 'nothing written outside');
  e2e.assert(!(await exists(serverInfo.dataHome + '/outside-app.db')), 'nothing written beside the app folder');

  // Inside the application's folders both work.
  await db.executeSql("ATTACH '" + folder('Library/side.db') + "' AS side");
  await db.executeSql('CREATE TABLE side.s(y)');
  await db.executeSql('DETACH side');
  await db.executeSql("VACUUM INTO '" + folder('Library/LocalDatabase/copy.db') + "'");
  e2e.assert(await exists(folder('Library/side.db')), 'attached file');
  e2e.assert(await exists(folder('Library/LocalDatabase/copy.db')), 'vacuum copy');
  await db.close();
});

e2e.test('connections run with the settings pages rely on', async function () {
  var db = await sqlite.openDatabase({ name: 'settings.db', location: 'nosync' });
  same((await db.executeSql('PRAGMA synchronous')).rows, [{ synchronous: 3 }]);
  same((await db.executeSql('PRAGMA temp_store')).rows, [{ temp_store: 2 }]);
  var options = (await db.executeSql('PRAGMA compile_options')).rows.map(function (r) { return r.compile_options; });
  ['ENABLE_FTS3', 'ENABLE_FTS3_PARENTHESIS', 'ENABLE_RTREE', 'THREADSAFE=1'].forEach(function (o) {
    e2e.assert(options.indexOf(o) >= 0, o + ' compiled in');
  });
  var refused = [
    "SELECT load_extension('libm.so.6')",
    "SELECT fts3_tokenizer('simple', X'0000000000000000')",
  ];
  for (var i = 0; i < refused.length; i++) {
    e2e.assert(!(await settle(db.executeSql(refused[i]))).ok, refused[i] + ' refused');
  }
  // Defensive mode: the schema cannot be written directly.
  await db.executeSql('CREATE TABLE c(x)');
  await db.executeSql('PRAGMA writable_schema = ON');
  e2e.assert(!(await settle(db.executeSql("UPDATE sqlite_master SET sql = 'x' WHERE name = 'c'"))).ok, 'schema write refused');
  // Deprecated pragmas do nothing.
  await db.executeSql('PRAGMA count_changes = 1');
  same(await db.executeSql('INSERT INTO c VALUES(1)'), { rows: [], rowsAffected: 1, insertId: 1 });
  await db.executeSql('PRAGMA full_column_names = 1');
  await db.executeSql('PRAGMA short_column_names = 0');
  same((await db.executeSql('SELECT c.x FROM c')).rows, [{ x: 1 }]);
  // Full-text search with parentheses, FTS4 and R*Tree.
  var results = await db.executeBatch([
    'CREATE VIRTUAL TABLE f3 USING fts3(body)',
    "INSERT INTO f3(body) VALUES('apple banana'), ('apple cherry'), ('banana date')",
    "SELECT body FROM f3 WHERE f3 MATCH 'apple AND (banana OR date)'",
    'CREATE VIRTUAL TABLE f4 USING fts4(body)',
    "INSERT INTO f4(body) VALUES('red fox'), ('lazy dog')",
    "SELECT body FROM f4 WHERE f4 MATCH 'fox'",
    'CREATE VIRTUAL TABLE r USING rtree(id, minX, maxX, minY, maxY)',
    'INSERT INTO r VALUES(1, 0, 10, 0, 10), (2, 20, 30, 20, 30)',
    'SELECT id FROM r WHERE minX <= 5 AND maxX >= 5',
  ]);
  results.forEach(function (item, n) { e2e.equal(item.type, 'success', 'statement ' + n); });
  same(results[2].result.rows, [{ body: 'apple banana' }]);
  same(results[5].result.rows, [{ body: 'red fox' }]);
  same(results[8].result.rows, [{ id: 1 }]);
  await db.close();
});

e2e.test('batches sent together on one database never interleave, and close waits for them', async function () {
  await raw('open', { name: 'together.db' });
  await raw('open', { name: 'beside.db' });
  await batch('together.db', [st('CREATE TABLE tx(batch, n)')]);
  await batch('beside.db', [st('CREATE TABLE tx(batch, n)')]);
  var sent = [];
  for (var i = 0; i < 24; i++) {
    var end = i % 3 === 0 ? 'ROLLBACK' : 'COMMIT';
    var work = [st('BEGIN'), st('INSERT INTO tx VALUES(?, 1)', [i]), st('INSERT INTO tx VALUES(?, 2)', [i]), st(end)];
    sent.push(batch('together.db', work), batch('beside.db', work));
  }
  var closing = raw('close', { path: 'together.db' });
  var answers = await Promise.all(sent);
  answers.forEach(function (items, n) {
    items.forEach(function (item, k) { e2e.equal(item.type, 'success', 'batch ' + n + ' statement ' + k + ' ' + JSON.stringify(item)); });
  });
  e2e.equal(await closing, 'DB closed');
  await raw('open', { name: 'together.db' });
  var expected = [];
  for (i = 0; i < 24; i++) if (i % 3 !== 0) expected.push({ batch: i, rows: 2 });
  var sql = st('SELECT batch, count(*) AS rows FROM tx GROUP BY batch ORDER BY batch');
  same((await batch('together.db', [sql]))[0].result.rows, expected, 'committed batches only');
  same((await batch('beside.db', [sql]))[0].result.rows, expected, 'the other database too');
  await raw('close', { path: 'together.db' });
  await raw('close', { path: 'beside.db' });
});

e2e.test('delete closes the open database and removes its journal files', async function () {
  await connectServer();
  var db = await sqlite.openDatabase({ name: 'wal.db' });
  var setup = await db.executeBatch([
    'PRAGMA journal_mode = WAL', 'PRAGMA wal_autocheckpoint = 0', 'CREATE TABLE w(x)',
    "INSERT INTO w VALUES('only in the log so far')",
  ]);
  same(setup[0].result.rows, [{ journal_mode: 'wal' }]);
  var file = await mainFile(db);
  e2e.assert((await inspect('stat', { path: file + '-wal' })).size > 0, 'the log holds the rows');
  // A delete in another location leaves this database alone.
  var elsewhere = await settle(sqlite.deleteDatabase({ name: 'wal.db', location: 'libs' }));
  e2e.equal(elsewhere.value.message, 'The database does not exist on that path');
  same((await db.executeSql('SELECT count(*) AS n FROM w')).rows, [{ n: 1 }], 'still open');
  e2e.equal(await sqlite.deleteDatabase('wal.db'), 'DB deleted');
  for (var suffix of ['', '-wal', '-shm']) e2e.assert(!(await exists(file + suffix)), 'removed: wal.db' + suffix);
  e2e.equal((await settle(db.executeSql('SELECT 1'))).value.message, 'INTERNAL PLUGIN ERROR: No such database, you must open it first');
  var fresh = await sqlite.openDatabase({ name: 'wal.db' });
  same((await fresh.executeSql('SELECT count(*) AS n FROM sqlite_master')).rows, [{ n: 0 }], 'a new database, no stale log');
  await fresh.close();

  // A rollback journal of a transaction in progress goes too.
  var j = await sqlite.openDatabase({ name: 'journal.db', location: 'libs' });
  await j.executeBatch(['CREATE TABLE j(x)', 'BEGIN', 'INSERT INTO j VALUES(randomblob(100000))']);
  var jfile = await mainFile(j);
  e2e.assert(await exists(jfile + '-journal'), 'journal while the transaction runs');
  e2e.equal(await sqlite.deleteDatabase({ name: 'journal.db', location: 'libs' }), 'DB deleted');
  e2e.assert(!(await exists(jfile)) && !(await exists(jfile + '-journal')), 'file and journal removed');
  var again = await sqlite.openDatabase({ name: 'journal.db', location: 'libs' });
  same((await again.executeSql('PRAGMA integrity_check')).rows, [{ integrity_check: 'ok' }]);
  same((await again.executeSql('SELECT count(*) AS n FROM sqlite_master')).rows, [{ n: 0 }]);
  await again.close();
});

e2e.test('the page API runs a transaction all or nothing', async function () {
  var db = await sqlite.openDatabase({ name: 'accounts.db', location: 'libs' });
  await db.executeSql('CREATE TABLE acct(name PRIMARY KEY, cents INTEGER CHECK(cents >= 0))');
  var results = await db.transaction([['INSERT INTO acct VALUES(?, ?)', ['a', 100]], ['INSERT INTO acct VALUES(?, ?)', ['b', 0]]]);
  same(results, [{ rows: [], rowsAffected: 1, insertId: 1 }, { rows: [], rowsAffected: 1, insertId: 2 }]);
  var failure = await settle(db.transaction([
    ["UPDATE acct SET cents = cents + 150 WHERE name = 'b'"],
    ["UPDATE acct SET cents = cents - 150 WHERE name = 'a'"],
  ]));
  e2e.assert(!failure.ok, 'an overdraft fails');
  e2e.equal(failure.value.code, 6);
  e2e.equal(failure.value.index, 1);
  same((await db.executeSql('SELECT name, cents FROM acct ORDER BY name')).rows,
    [{ name: 'a', cents: 100 }, { name: 'b', cents: 0 }], 'rolled back');
  // Calls on one database object keep their order without awaiting each.
  var calls = [];
  for (var i = 0; i < 20; i++) calls.push(db.transaction([["UPDATE acct SET cents = cents + 1 WHERE name = 'b'"]]));
  await Promise.all(calls);
  same((await db.executeSql("SELECT cents FROM acct WHERE name = 'b'")).rows, [{ cents: 20 }]);
  await db.close();
});
