'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { hostPage, ok, error, plain } = require('../../../js/test/plugin-host');

const SCRIPT = path.join(__dirname, '..', 'sqlite.js');

const success = (result) => ({ type: 'success', result });
const failure = (e) => ({ type: 'error', error: e, result: e });

// The plugin's compact text form of a result set: column names once, rows
// as value arrays; a row without some column stays an object.
function compactResult(result) {
  if (!result || !Array.isArray(result.rows)) return result;
  const columns = result.rows.length ? Object.keys(result.rows[0]) : [];
  const rows = result.rows.map((row) => {
    const keys = Object.keys(row);
    const whole = keys.length === columns.length && keys.every((k, i) => k === columns[i]);
    return whole ? columns.map((c) => row[c]) : row;
  });
  return { ...result, rows, columns };
}
function compact(v) {
  if (Array.isArray(v)) return v.map((item) => (item.type === 'success' ? { ...item, result: compactResult(item.result) } : item));
  return compactResult(v);
}

// A host whose batches answer per statement from `answer(sql)`; statement
// answers come as JSON text when the page asks for it, as the plugin does.
function sqlitePage(answer = () => success({ rows: [], rowsAffected: 0 })) {
  return hostPage([SCRIPT], (service, action, [args]) => {
    assert.equal(service, 'SQLitePlugin');
    const encode = (v) => (args.answerAsJson ? JSON.stringify(compact(v)) : v);
    if (action === 'open') return ok('Database opened');
    if (action === 'close') return ok('DB closed');
    if (action === 'delete') return ok('DB deleted');
    if (action === 'backgroundExecuteSqlBatch') return ok(encode(args.executes.map((s) => answer(s.sql))));
    if (action === 'executeSql') {
      const item = answer(args.ex.sql);
      return item.type === 'success' ? ok(encode(item.result)) : error(encode(item.error));
    }
    return error('unknown action');
  });
}

describe('lanthorn.sqlite', () => {
  it('opens, runs statements and closes with the host\'s argument shapes', async () => {
    const p = sqlitePage(() => success({ rows: [{ n: 1 }], rowsAffected: 0 }));
    const db = await p.lanthorn.sqlite.openDatabase({ name: 'a.db', location: 'libs' });
    assert.deepEqual(plain(await db.executeSql('SELECT ? AS n', [1])), { rows: [{ n: 1 }], rowsAffected: 0 });
    const items = await db.executeBatch(['SELECT 1', ['SELECT ?', [2]], { sql: 'SELECT 3' }]);
    assert.equal(items.length, 3);
    assert.equal(await db.close(), 'DB closed');
    assert.equal(await p.lanthorn.sqlite.deleteDatabase('a.db'), 'DB deleted');
    assert.deepEqual(plain(p.posted.map((c) => [c.action, c.args[0]])), [
      ['open', { name: 'a.db', dblocation: 'libs' }],
      ['executeSql', { dbargs: { dbname: 'a.db' }, ex: { sql: 'SELECT ? AS n', params: [1] }, answerAsJson: true }],
      ['backgroundExecuteSqlBatch', {
        dbargs: { dbname: 'a.db' },
        answerAsJson: true,
        executes: [{ sql: 'SELECT 1', params: [] }, { sql: 'SELECT ?', params: [2] }, { sql: 'SELECT 3', params: [] }],
      }],
      ['close', { path: 'a.db' }],
      ['delete', { path: 'a.db', dblocation: 'docs' }],
    ]);
  });

  it('rejects every failure with a SQLiteError: the plugin code, a short message and the host value', async () => {
    const syntax = { code: 5, message: 'near "bad": syntax error' };
    const notOpen = 'INTERNAL PLUGIN ERROR: No such database, you must open it first';
    const answers = { bad: failure(syntax), other: failure(notOpen) };
    const p = sqlitePage((sql) => answers[sql] || success({ rows: [], rowsAffected: 0 }));
    const db = await p.lanthorn.sqlite.openDatabase('a.db');
    const refusing = (answer) => hostPage([SCRIPT], (service, action) => (action === 'open' ? ok('Database opened') : answer));
    const bareHost = refusing(error('Invalid action'));
    const bare = await bareHost.lanthorn.sqlite.openDatabase('k.db');
    const silentHost = refusing(error(null));
    const silent = await silentHost.lanthorn.sqlite.openDatabase('s.db');
    const open = hostPage([SCRIPT], () => error('INTERNAL PLUGIN ERROR: database already open'));
    // [page, call, action, code, message, host value]
    const cases = [
      [p, () => db.executeSql('bad'), 'executeSql', 5, syntax.message, syntax],
      [p, () => db.executeSql('other'), 'executeSql', 0, notOpen, notOpen],
      [p, () => db.transaction(['bad']), 'backgroundExecuteSqlBatch', 5, syntax.message, syntax],
      [p, () => db.executeBatch(['other']).then(([item]) => { throw item.error; }), 'backgroundExecuteSqlBatch', 0, notOpen, notOpen],
      [bareHost, () => bare.executeSql('SELECT 1'), 'executeSql', 0, 'Invalid action', 'Invalid action'],
      [silentHost, () => silent.executeSql('SELECT 1'), 'executeSql', 0, 'SQLitePlugin.executeSql failed (code 0)', null],
      [open, () => open.lanthorn.sqlite.openDatabase('a.db'), 'open', 0, 'INTERNAL PLUGIN ERROR: database already open',
        'INTERNAL PLUGIN ERROR: database already open'],
    ];
    for (const [page, run, action, code, message, detail] of cases) {
      const e = await run().then(() => assert.fail('resolved'), (x) => x);
      assert.ok(e instanceof page.lanthorn.sqlite.SQLiteError, message);
      assert.ok(e instanceof page.lanthorn.LanthornError, message);
      assert.deepEqual([e.name, e.service, e.action, e.code, e.message], ['SQLiteError', 'SQLitePlugin', action, code, message]);
      assert.deepEqual(plain([e.detail]), [detail]);
    }
  });

  it('reads statement answers sent as compact JSON text', async () => {
    const rows = [{ t: 'caf\u00e9 "q" \\ \n', n: null, f: 0.5, big: 9007199254740991 }, { n: 1, f: 2 }];
    const p = sqlitePage(() => success({ rows, rowsAffected: 1, insertId: 4 }));
    const db = await p.lanthorn.sqlite.openDatabase('j.db');
    assert.deepEqual(plain(await db.executeSql('SELECT')), { rows, rowsAffected: 1, insertId: 4 });
    assert.deepEqual(plain(await db.executeBatch(['SELECT'])), [success({ rows, rowsAffected: 1, insertId: 4 })]);
    // Later columns of a name win; "__proto__" is a column like any other.
    const text = JSON.stringify({ rows: [[1, 2, 3]], columns: ['a', 'a', '__proto__'], rowsAffected: 0 });
    const q = hostPage([SCRIPT], (service, action) => (action === 'open' ? ok('Database opened') : ok(text)));
    const r = await (await q.lanthorn.sqlite.openDatabase('q.db')).executeSql('SELECT');
    assert.deepEqual(Object.keys(r.rows[0]), ['a', '__proto__']);
    assert.equal(r.rows[0].a, 2);
    assert.equal(r.rows[0]['__proto__'], 3);
    assert.equal(typeof r.rows[0].hasOwnProperty, 'function', 'an ordinary object');
  });

  it('refuses bad options before asking the host', async () => {
    const p = sqlitePage();
    await assert.rejects(p.lanthorn.sqlite.openDatabase({ name: 'a.db', location: 'Documents' }), { name: 'TypeError' });
    await assert.rejects(p.lanthorn.sqlite.openDatabase({}), { name: 'TypeError' });
    assert.equal(p.posted.length, 0);
  });

  it('commits a transaction whose statements all succeed', async () => {
    const p = sqlitePage();
    const db = await p.lanthorn.sqlite.openDatabase('t.db');
    const results = await db.transaction(['INSERT 1', 'INSERT 2']);
    assert.equal(results.length, 2);
    const batches = p.posted.filter((c) => c.action === 'backgroundExecuteSqlBatch')
      .map((c) => c.args[0].executes.map((s) => s.sql));
    assert.deepEqual(batches, [['BEGIN', 'INSERT 1', 'INSERT 2'], ['COMMIT']]);
  });

  it('rolls a failed transaction back and keeps other calls out of it', async () => {
    const p = sqlitePage((sql) => (sql === 'INSERT bad'
      ? failure({ code: 6, message: 'UNIQUE constraint failed: t.v' })
      : success({ rows: [], rowsAffected: 1 })));
    const db = await p.lanthorn.sqlite.openDatabase('t.db');
    const tx = db.transaction(['INSERT ok', 'INSERT bad', 'INSERT later']);
    const after = db.executeSql('INSERT after');  // sent before the transaction ends
    await assert.rejects(tx, { name: 'SQLiteError', code: 6, index: 1, message: 'UNIQUE constraint failed: t.v' });
    await after;
    const sent = p.posted.filter((c) => c.action !== 'open')
      .map((c) => (c.args[0].executes || [c.args[0].ex]).map((s) => s.sql).join('; '));
    assert.deepEqual(sent, ['BEGIN; INSERT ok; INSERT bad; INSERT later', 'ROLLBACK', 'INSERT after']);
  });
});
