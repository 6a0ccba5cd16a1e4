// The oracle's table: a starting database and batches of statements. Each
// batch runs through the SQLite plugin from a page and through the sqlite3
// program on a copy of the same file; every statement's answer must agree.
//
// A statement is {sql, params?}. Parameters are JSON values as a page sends
// them (an integral number binds as an integer, any other number or a
// boolean as a real, arrays and objects as their JSON text). A text with
// more than one statement names its first one in `first` (only that runs).

// Made by the sqlite3 program, then copied for both sides.
export const seed = `
CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, age INTEGER CHECK(age >= 0), score REAL, note);
INSERT INTO people VALUES
  (1, 'Ada', 36, 99.5, 'analyst'),
  (2, 'Grace', 85, NULL, X'C3A9'),
  (3, 'Edsger', 72, 3.25, NULL),
  (4, 'Zoë', NULL, -0.5, X'FF00'),
  (5, 'Barbara', 41, 1e100, 12);
CREATE TABLE log(id INTEGER PRIMARY KEY AUTOINCREMENT, what TEXT);
CREATE TRIGGER people_added AFTER INSERT ON people BEGIN INSERT INTO log(what) VALUES('added ' || new.name); END;
CREATE TRIGGER first_stays BEFORE DELETE ON people WHEN old.id = 1 BEGIN SELECT RAISE(ABORT, 'the first person stays'); END;
CREATE TABLE kv(k TEXT PRIMARY KEY, v) WITHOUT ROWID;
CREATE TABLE bytes(id INTEGER PRIMARY KEY, b BLOB);
CREATE VIRTUAL TABLE notes3 USING fts3(body);
INSERT INTO notes3(body) VALUES ('apple banana'), ('apple cherry'), ('banana date'), ('cherry date elderberry');
CREATE VIRTUAL TABLE docs4 USING fts4(title, body);
INSERT INTO docs4(title, body) VALUES
  ('SQLite', 'a small fast self-contained SQL database engine'),
  ('Full text', 'full text search finds words in documents quickly'),
  ('R tree', 'an index for ranges and boxes, fast for spatial queries');
CREATE VIRTUAL TABLE boxes USING rtree(id, minX, maxX, minY, maxY);
INSERT INTO boxes VALUES (1, 0, 10, 0, 10), (2, 5, 15, 5, 15), (3, 20, 30, 20, 30), (4, -5, 0.1, -5, 0.1);
`;

const s = (sql, params) => (params ? { sql, params } : { sql });

export const batches = [
  {
    name: 'connection settings',
    statements: [s('PRAGMA synchronous'), s('PRAGMA temp_store'), s('PRAGMA foreign_keys'), s('PRAGMA page_size'),
      s('PRAGMA journal_mode'), s('PRAGMA integrity_check')],
  },
  {
    name: 'values of every storage class',
    statements: [
      s('SELECT id, name, age, score, note, typeof(age) AS ta, typeof(score) AS ts, typeof(note) AS tn FROM people ORDER BY id'),
      s("SELECT CAST(X'FF' AS TEXT) AS bad, X'' AS empty, zeroblob(3) AS zeros, X'410042' AS withNul, X'F09F9880' AS emoji"),
      s('SELECT 9223372036854775807 AS maxInt, -9223372036854775808 AS minInt, 9223372036854775807 + 1 AS spills'),
      s('SELECT 0.1 + 0.2 AS sum, 1 / 3.0 AS third, 7 / 2 AS intDiv, -0.0 AS negZero, 1.5e-300 AS tiny, 1.7976931348623157e308 AS big'),
      s('SELECT 1 AS a, 2 AS a, NULL AS n, \'x\' AS "quoted name", "not a column" AS dqs'),
    ],
  },
  {
    name: 'parameters of every kind',
    statements: [
      s('SELECT typeof(?1) AS t, ?1 AS v', [3]),
      s('SELECT typeof(?1) AS t, ?1 AS v', [3.5]),
      s('SELECT typeof(?1) AS t, ?1 AS v', [true]),
      s('SELECT typeof(?1) AS t, ?1 AS v', [false]),
      s('SELECT typeof(?1) AS t, ?1 AS v', [null]),
      s('SELECT typeof(?1) AS t, ?1 AS v', ["it's \"quoted\"\nover two lines"]),
      s('SELECT typeof(?1) AS t, ?1 AS v', ['Grüße 😀']),
      s('SELECT typeof(?1) AS t, ?1 AS v', [{ a: 1, b: [true, null] }]),
      s('SELECT typeof(?1) AS t, ?1 AS v', [1152921504606846976]),
      s('SELECT typeof(?1) AS t, ?1 AS v', [-1e-7]),
      s('SELECT ?1 + ?2 AS sum, ?3 || ?1 AS text, ?2 * 2 AS twice', [2, 0.25, 'n']),
      s('INSERT INTO people(name, age, score, note) VALUES(?, ?, ?, ?)', ['Hedy', 105, true, null]),
      s("SELECT name, age, score, typeof(score) AS ts, note FROM people WHERE name = ?", ['Hedy']),
      s('SELECT name FROM people WHERE age > ? AND score < ? ORDER BY name', [40, 100]),
    ],
  },
  {
    name: 'changes, insert ids and triggers',
    statements: [
      s("INSERT INTO people(name, age) VALUES('Katherine', 101)"),
      s("UPDATE people SET age = age + 1 WHERE name IN ('Ada', 'Grace')"),
      s("UPDATE people SET age = 0 WHERE name = 'nobody'"),
      s("INSERT INTO kv VALUES('a', 1), ('b', 2)"),
      s('SELECT what FROM log ORDER BY id'),
      s("INSERT INTO people(name, age) VALUES('Margaret', 88) RETURNING id, name"),
      s("DELETE FROM kv WHERE k = 'b' RETURNING k, v"),
      s("INSERT INTO kv VALUES('c', 3); DELETE FROM kv", undefined),
      s('SELECT k, v FROM kv ORDER BY k'),
      s('  -- a comment and no statement'),
    ].map((st, i) => (i === 7 ? { ...st, first: "INSERT INTO kv VALUES('c', 3);" } : st)),
  },
  {
    name: 'errors',
    statements: [
      s('SELEC 1'),
      s('SELECT * FROM nowhere'),
      s('SELECT nothing FROM people'),
      s('SELECT * FROM people WHERE )'),
      s("INSERT INTO people(name) VALUES('Ada')"),
      s('INSERT INTO people(name) VALUES(NULL)'),
      s("INSERT INTO people(name, age) VALUES('Young', -1)"),
      s('DELETE FROM people WHERE id = 1'),
      s("INSERT INTO people(id, name) VALUES('seven', 'Mismatch')"),
      s('SELECT abs(-9223372036854775808)'),
      s("SELECT json_extract('{not json', '$.a')"),
      s('SELECT count(*) AS n FROM people'),
    ],
  },
  {
    name: 'constraint failures inside transactions',
    statements: [
      s('BEGIN'),
      s("INSERT INTO kv VALUES('t1', 'first')"),
      s("INSERT INTO kv VALUES('t1', 'duplicate')"),
      s("INSERT INTO kv VALUES('t2', 'second')"),
      s('COMMIT'),
      s("SELECT k, v FROM kv WHERE k LIKE 't%' ORDER BY k"),
      s('BEGIN'),
      s("INSERT INTO kv VALUES('t3', 'third')"),
      s("INSERT OR ROLLBACK INTO kv VALUES('t1', 'again')"),
      s('COMMIT'),
      s("SELECT count(*) AS n FROM kv WHERE k = 't3'"),
      s("INSERT OR IGNORE INTO kv VALUES('t1', 'ignored')"),
      s("INSERT OR REPLACE INTO people(id, name, age) VALUES(3, 'Edsger W.', 72)"),
      s("INSERT INTO kv VALUES('t1', 'upsert') ON CONFLICT(k) DO UPDATE SET v = excluded.v || ' (was ' || v || ')'"),
      s("SELECT k, v FROM kv WHERE k LIKE 't%' ORDER BY k"),
    ],
  },
  {
    name: 'transactions and savepoints',
    statements: [
      s('BEGIN'),
      s("UPDATE people SET score = 0 WHERE name = 'Ada'"),
      s('SAVEPOINT sp'),
      s("DELETE FROM people WHERE name = 'Grace'"),
      s('ROLLBACK TO sp'),
      s('RELEASE sp'),
      s('COMMIT'),
      s("SELECT name, score FROM people WHERE name IN ('Ada', 'Grace') ORDER BY name"),
      s('BEGIN IMMEDIATE'),
      s("INSERT INTO bytes(b) VALUES(X'00010203')"),
      s('ROLLBACK'),
      s('SELECT count(*) AS n FROM bytes'),
      s('COMMIT'),
      s('ROLLBACK'),
      s('BEGIN'),
      s("INSERT INTO bytes(b) VALUES(X'41')"),
    ],
  },
  {
    name: 'a transaction left open by the last batch ends in this one',
    statements: [
      s("INSERT INTO bytes(b) VALUES(X'C3A9'), (X'FFFE'), (zeroblob(2)), (CAST('text' AS BLOB))"),
      s('COMMIT'),
      s('SELECT id, b, hex(b) AS h, length(b) AS len, typeof(b) AS t FROM bytes ORDER BY id'),
    ],
  },
  {
    name: 'full-text search',
    statements: [
      s("SELECT body FROM notes3 WHERE notes3 MATCH 'apple AND (banana OR date)' ORDER BY body"),
      s("SELECT body FROM notes3 WHERE notes3 MATCH 'cherry NOT apple' ORDER BY body"),
      s("SELECT body FROM notes3 WHERE notes3 MATCH '(apple OR date) NOT (cherry OR elderberry)' ORDER BY body"),
      s("SELECT body FROM notes3 WHERE notes3 MATCH '\"cherry date\"'"),
      s("SELECT title, snippet(docs4, '[', ']', '...', -1, 4) AS snip FROM docs4 WHERE docs4 MATCH 'fast' ORDER BY title"),
      s("SELECT title, offsets(docs4) AS o, hex(matchinfo(docs4)) AS mi FROM docs4 WHERE docs4 MATCH 'full OR index' ORDER BY docid"),
      s("SELECT title FROM docs4 WHERE docs4 MATCH 'title:sq*'"),
      s("SELECT title FROM docs4 WHERE docs4 MATCH ?", ['words NEAR/3 documents']),
      s("INSERT INTO docs4(title, body) VALUES(?, ?)", ['Added', 'added later: fast words']),
      s("SELECT docid, title FROM docs4 WHERE docs4 MATCH 'fast' ORDER BY docid"),
      s('CREATE VIRTUAL TABLE f5 USING fts5(body)'),
      s("INSERT INTO f5(body) SELECT body FROM docs4"),
      s("SELECT highlight(f5, 0, '<', '>') AS h FROM f5 WHERE f5 MATCH 'fast' ORDER BY rank, rowid"),
      s("INSERT INTO docs4_content VALUES(99, 'shadow', 'tables are read-only')"),
      s('SELECT count(*) AS n FROM docs4_content'),
    ],
  },
  {
    name: 'R*Tree',
    statements: [
      s('SELECT id FROM boxes WHERE maxX >= 6 AND minX <= 8 AND maxY >= 6 AND minY <= 8 ORDER BY id'),
      s('SELECT id, minX, maxX FROM boxes WHERE id = 4'),
      s('SELECT id FROM boxes WHERE minX >= ? AND maxX <= ? ORDER BY id', [-10, 16]),
      s('INSERT INTO boxes VALUES(5, 100, 50, 0, 1)'),
      s('INSERT INTO boxes VALUES(5, 40, 50, 0, 1)'),
      s('UPDATE boxes SET maxX = 60 WHERE id = 5'),
      s('SELECT * FROM boxes ORDER BY id'),
      s("SELECT count(*) AS n FROM boxes_node"),
    ],
  },
  {
    name: 'queries: joins, groups, windows, CTEs, JSON',
    statements: [
      s('SELECT p.name, l.what FROM people p LEFT JOIN log l ON l.what = \'added \' || p.name ORDER BY p.id'),
      s('SELECT age IS NULL AS unknown, count(*) AS n, avg(score) AS avgScore, group_concat(name, \'|\') AS names FROM (SELECT * FROM people ORDER BY id) GROUP BY 1 ORDER BY 1'),
      s('SELECT name, row_number() OVER (ORDER BY age DESC NULLS LAST) AS r, sum(age) OVER () AS total FROM people ORDER BY r'),
      s('WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12) SELECT i, i * i AS sq, printf(\'%.3f\', i / 7.0) AS f FROM n'),
      s("SELECT json_object('name', name, 'age', age) AS j, json_extract(json_object('s', score), '$.s') AS s FROM people ORDER BY id LIMIT 3"),
      s("SELECT json_group_array(k) AS keys FROM kv"),
      s("SELECT upper(name) AS u, lower(name) AS l, length(name) AS len, substr(name, 2, 2) AS mid, instr(name, 'a') AS at FROM people ORDER BY id"),
      s("SELECT name FROM people WHERE name LIKE '%a%' ORDER BY name"),
      s("SELECT name FROM people WHERE name GLOB '[A-G]*' ORDER BY name"),
      s("SELECT id, note, typeof(note) AS t FROM people ORDER BY note, id"),
    ],
  },
  {
    name: 'schema changes',
    statements: [
      s('CREATE TABLE t2(a INTEGER NOT NULL, b TEXT DEFAULT \'d\', c REAL)'),
      s('CREATE INDEX t2_a ON t2(a)'),
      s('INSERT INTO t2(a, c) VALUES(1, 1.5), (2, NULL), (3, 2)'),
      s('ALTER TABLE t2 ADD COLUMN e DEFAULT 7'),
      s('ALTER TABLE t2 DROP COLUMN c'),
      s('ALTER TABLE t2 RENAME TO t3'),
      s('SELECT * FROM t3 ORDER BY a'),
      s('CREATE TABLE strict_t(x INTEGER) STRICT'),
      s("INSERT INTO strict_t VALUES('not an integer')"),
      s('CREATE VIEW adults AS SELECT name FROM people WHERE age >= 18'),
      s('SELECT * FROM adults ORDER BY name'),
      s('DROP TABLE t3'),
      s("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"),
    ],
  },
  {
    name: 'one write repeated with other parameters, errors and a schema change between',
    statements: [
      s('CREATE TABLE rep(k TEXT PRIMARY KEY, v)'),
      s('INSERT INTO rep VALUES(?, ?)', ['a', 1]),
      s('INSERT INTO rep VALUES(?, ?)', ['b']),
      s('INSERT INTO rep VALUES(?, ?)', ['a', 2]),
      s('INSERT INTO rep VALUES(?, ?)', ['c', 'three']),
      s('UPDATE rep SET v = ? WHERE k = ?', [true, 'b']),
      s('ALTER TABLE rep ADD COLUMN w DEFAULT 0'),
      s('INSERT INTO rep VALUES(?, ?)', ['d', 4]),
      s('INSERT INTO rep VALUES(?, ?, ?)', ['d2', 4, 5]),
      s('UPDATE rep SET v = ? WHERE k = ?', [null, 'c']),
      s('DROP TABLE rep'),
      s('INSERT INTO rep VALUES(?, ?)', ['e', 5]),
      s('CREATE TABLE rep(k TEXT PRIMARY KEY, v, x, y)'),
      s('INSERT INTO rep VALUES(?, ?)', ['f', 6]),
      s('INSERT INTO rep VALUES(?, ?, ?, ?)', ['g', 7, 8, 9]),
      s('SELECT * FROM rep ORDER BY k'),
    ],
  },
  {
    name: 'single statements through executeSql',
    via: 'executeSql',
    statements: [
      s("INSERT INTO kv VALUES(?, ?)", ['single', 1.25]),
      s("INSERT INTO kv VALUES(?, ?)", ['single', 2]),
      s('SELECT k, v, typeof(v) AS t FROM kv WHERE k = ?', ['single']),
      s('UPDATE kv SET v = v * 2 WHERE k = ?', ['single']),
      s('SELECT * FROM nowhere'),
      s("SELECT CAST(X'80' AS TEXT) AS bad, 'ok' AS good"),
    ],
  },
];
