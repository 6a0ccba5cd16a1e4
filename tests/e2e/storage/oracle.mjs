#!/usr/bin/env node
// The SQLite oracle: every batch of oracle-cases.mjs runs through the SQLite
// plugin from a page in the real host and through the sqlite3 program on a
// copy of the same database, with the same connection settings. Each
// statement's answer (rows, rowsAffected, insertId, or error code and
// message) must agree, and so must the two files afterwards.
//
//   node tests/e2e/storage/oracle.mjs BUILD/lanthorn
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { batches, seed } from './oracle-cases.mjs';
import { canonical, here, removeQuietly, runHost, sameJson, sqlite3, sqliteRows, stageApp, tracerCrashed, xdgEnv } from './common.mjs';

const binary = path.resolve(process.argv[2] || 'build/lanthorn');
const APP_ID = 'org.lanthorn.e2e.oracle';
// What every plugin connection gets, for the sqlite3 program.
const SETTINGS = [
  '.dbconfig defensive on', '.dbconfig fts3_tokenizer off', '.dbconfig load_extension off',
  'PRAGMA synchronous=EXTRA;', 'PRAGMA temp_store=MEMORY;',
].join('\n');

// The plugin's error codes for SQLite's primary result codes.
function pluginCode(sqliteCode) {
  return { 1: 5, 19: 6, 13: 4 }[sqliteCode & 0xff] ?? 0;
}

// A parameter as the SQL literal of the value the plugin binds.
function literal(v) {
  if (v === null || v === undefined) return 'NULL';
  if (typeof v === 'boolean') return v ? '1.0' : '0.0';
  if (typeof v === 'number') {
    if (Number.isInteger(v) && Math.abs(v) < 2 ** 63) return String(v);
    const text = String(v);
    return /[.eE]/.test(text) ? text : text + '.0';
  }
  const text = typeof v === 'string' ? v : JSON.stringify(v);
  return `'${text.replaceAll("'", "''")}'`;
}

// The program runs a statement once it ends in ";"; a comment at the end
// needs a line break first.
function terminated(sql) {
  const text = sql.trimEnd();
  if (text.endsWith(';')) return text;
  const lastLine = text.slice(text.lastIndexOf('\n') + 1);
  return lastLine.includes('--') ? `${text}\n;` : `${text};`;
}

function cliScript() {
  const lines = ['.bail off', '.mode json', SETTINGS, '.parameter init', '.print @@BEGIN'];
  batches.forEach((batch, b) => {
    batch.statements.forEach((st, i) => {
      lines.push(`.print @@S ${b} ${i}`, 'DELETE FROM temp.sqlite_parameters;');
      (st.params || []).forEach((p, k) => lines.push(`REPLACE INTO temp.sqlite_parameters(key, value) VALUES('?${k + 1}', ${literal(p)});`));
      lines.push('SELECT total_changes() AS "@tc";', '.print @@Q', terminated(st.first ?? st.sql), '.print @@R',
        'SELECT total_changes() AS "@tc", last_insert_rowid() AS "@lid";');
    });
  });
  lines.push('.print @@END');
  return lines.join('\n') + '\n';
}

// Text the plugin would read: strict UTF-8, else the column is left out.
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
function pluginRow(row) {
  const out = {};
  for (const [k, v] of Object.entries(row)) {
    const key = strictUtf8.decode(Buffer.from(k, 'latin1'));
    if (typeof v !== 'string') { out[key] = v; continue; }
    try { out[key] = strictUtf8.decode(Buffer.from(v, 'latin1')); } catch { /* not UTF-8: left out */ }
  }
  return out;
}

function parseJsonRows(lines) {
  const text = lines.join('\n').trim();
  return text ? JSON.parse(text) : [];
}

// The sqlite3 program's answers in the plugin's item shape, by [batch][statement].
function cliItems(output) {
  const lines = output.split('\n');
  const start = lines.indexOf('@@BEGIN');
  if (start < 0) throw new Error('sqlite3 did not start the cases:\n' + output.slice(0, 2000));
  const items = batches.map(() => []);
  let current = null, part = null;
  const finish = () => {
    if (!current) return;
    const { b, i, before, query, after } = current;
    const tcBefore = parseJsonRows(before)[0]['@tc'];
    const end = parseJsonRows(after)[0];
    let error = null;
    const rowLines = [];
    for (const line of query) {
      let m;
      if (error) continue;  // the echoed statement after a parse error
      if ((m = /^Parse error near line \d+: (.*)$/.exec(line))) error = { code: pluginCode(1), message: m[1] };
      // The program leaves out the code when it is SQLITE_ERROR.
      else if ((m = /^Runtime error near line \d+: (.*?)(?: \((\d+)\))?$/.exec(line))) error = { code: pluginCode(Number(m[2] ?? 1)), message: m[1] };
      else if (/^(Error|Runtime error|Parse error)\b/.test(line)) error = { code: -1, message: line };
      else rowLines.push(line);
    }
    if (error) {
      items[b][i] = { type: 'error', error };
    } else {
      const rowsAffected = end['@tc'] - tcBefore;
      const result = { rows: parseJsonRows(rowLines).map(pluginRow), rowsAffected };
      if (rowsAffected > 0 && end['@lid'] !== 0) result.insertId = end['@lid'];
      items[b][i] = { type: 'success', result };
    }
    current = null;
  };
  for (const line of lines.slice(start + 1)) {
    let m;
    if ((m = /^@@S (\d+) (\d+)$/.exec(line))) {
      finish();
      current = { b: Number(m[1]), i: Number(m[2]), before: [], query: [], after: [] };
      part = 'before';
    } else if (line === '@@Q') part = 'query';
    else if (line === '@@R') part = 'after';
    else if (line === '@@END') finish();
    else if (current) current[part].push(line);
  }
  return items;
}

function pageItems(log) {
  const parts = new Map();
  for (const line of log) {
    const m = /^ORACLE (\d+) (\d+)\/(\d+) (.*)$/.exec(line);
    if (!m) continue;
    const b = Number(m[1]);
    if (!parts.has(b)) parts.set(b, []);
    parts.get(b)[Number(m[2]) - 1] = m[4];
  }
  return batches.map((_, b) => (parts.has(b) ? JSON.parse(parts.get(b).join('')) : null));
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-oracle-'));
const env = xdgEnv(work);
const app = stageApp(path.join(here, 'apps', 'oracle'), path.join(work, 'app'));
fs.writeFileSync(path.join(app, 'www', 'oracle-cases.json'),
  JSON.stringify(batches.map((b) => ({ via: b.via, statements: b.statements.map(({ sql, params }) => ({ sql, params: params || [] })) }))));

// One starting file, copied for the page and for the sqlite3 program.
const seedFile = path.join(work, 'seed.db');
const seedOut = sqlite3(seedFile, `${SETTINGS}\n${seed}`, ['-bail']);
if (/error/i.test(seedOut)) throw new Error('seed failed: ' + seedOut);
const pageFile = path.join(env.XDG_DATA_HOME, APP_ID, 'Documents', 'oracle.db');
const cliFile = path.join(work, 'cli.db');
fs.mkdirSync(path.dirname(pageFile), { recursive: true });
fs.copyFileSync(seedFile, pageFile);
fs.copyFileSync(seedFile, cliFile);

let failed = 0, compared = 0;
const check = (ok, name, detail) => {
  console.log(`${ok ? 'PASS' : 'FAIL'} oracle: ${name}`);
  if (!ok) {
    failed++;
    if (detail) console.log(detail);
  }
};

let { log, exit } = await runHost(binary, app, env);
if (exit.code !== 0 && tracerCrashed(log)) {
  // Says nothing about the page: run it again on a fresh copy of the file.
  console.log("NOTE oracle: the leak checker's tracer crashed at exit; running it again");
  for (const suffix of ['', '-wal', '-shm', '-journal']) fs.rmSync(pageFile + suffix, { force: true });
  fs.copyFileSync(seedFile, pageFile);
  ({ log, exit } = await runHost(binary, app, env));
}
const done = log.includes('ORACLE DONE');
check(done && exit.code === 0, 'the page ran every batch',
  (done ? `host exit ${JSON.stringify(exit)}\n` : '') + log.slice(-30).join('\n'));
const fromPage = pageItems(log);
const fromCli = cliItems(sqlite3(cliFile, cliScript()));

batches.forEach((batch, b) => {
  const page = fromPage[b], cli = fromCli[b];
  const problems = [];
  if (!page) problems.push('  no answer from the page');
  else {
    batch.statements.forEach((st, i) => {
      compared++;
      if (!sameJson(page[i], cli[i])) {
        problems.push(`  statement ${i}: ${st.sql}\n    plugin:  ${JSON.stringify(canonical(page[i]))}\n    sqlite3: ${JSON.stringify(canonical(cli[i]))}`);
      }
    });
    if (page.length !== batch.statements.length) problems.push(`  ${page.length} items for ${batch.statements.length} statements`);
  }
  check(problems.length === 0, `${batch.name} (${batch.statements.length} statements)`, problems.join('\n'));
});

// Both files end the same.
const dump = (file) => sqlite3(file, '.dump\n');
for (const [name, file] of [['page', pageFile], ['sqlite3', cliFile]]) {
  const integrity = sqliteRows(file, 'PRAGMA integrity_check');
  check(integrity.length === 1 && integrity[0].integrity_check === 'ok', `the ${name} copy passes the integrity check`, JSON.stringify(integrity));
}
check(dump(pageFile) === dump(cliFile), 'both copies hold the same schema and rows afterwards');

console.log(`${compared} statements compared, ${failed} failed`);
if (failed === 0) removeQuietly(work);
else console.log(`files kept in ${work}`);
process.exit(failed === 0 ? 0 : 1);
