#!/usr/bin/env node
// Storage figures of the host against references measured in the same run
// (run it under Xvfb with a session bus, as scripts/run-bench does):
//   inserts     10,000 INSERTs in one batch through the page API, vs the
//               sqlite3 program running the same statements
//   select      100,000 rows of five columns to the page, vs sqlite3 -json
//   key-value   sequential setItem/getItem from the page, vs the store in
//               a plain native loop (storage_kv_loop); reads also against
//               bare echo round trips of the same bridge in the same page
// Both sides use the plugin's connection settings (synchronous=EXTRA,
// temp_store=MEMORY) on copies of one database file.
//
//   node bench/storage_bench.mjs BUILD_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { stageApp, startHost, xdgEnv } from '../tests/e2e/harness/host.mjs';
import { fmt, median } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const repeats = Number(process.env.BENCH_RUNS || 3);
const INSERTS = 10000, SELECTED = 100000, KV_WRITES = 300, KV_READS = 2000;
const APP_ID = 'org.lanthorn.bench.storage';
const PRAGMAS = 'PRAGMA synchronous=EXTRA;\nPRAGMA temp_store=MEMORY;\n';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-storage-bench-'));

function sqlite3(db, args, input) {
  const r = spawnSync('sqlite3', [...args, db], { input, encoding: 'utf8', maxBuffer: 1 << 30 });
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  return r.stdout;
}

// Wall time of one sqlite3 run, its output thrown away.
function timedSqlite3(db, args, input) {
  const start = process.hrtime.bigint();
  const r = spawnSync('sqlite3', [...args, db], { input, stdio: ['pipe', 'ignore', 'pipe'], maxBuffer: 1 << 30 });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  return ms;
}

// The page's rows, as SQL literals.
function row(i) { return [i, i * 7 % 1000, i / 3, `'name ${i}'`, `'some text of row ${i}'`]; }

// Staging: the application and one database with the table "big".
const app = stageApp(path.join(here, 'apps', 'storage'), path.join(work, 'app'));
const config = path.join(app, 'config.xml');
fs.writeFileSync(config, fs.readFileSync(config, 'utf8').replace('src="bench.html"',
  `src="bench.html?inserts=${INSERTS}&amp;repeats=${repeats}&amp;kvWrites=${KV_WRITES}&amp;kvReads=${KV_READS}"`));

const env = xdgEnv(path.join(work, 'xdg'));
const seedFile = path.join(work, 'seed.db');
sqlite3(seedFile, [], `${PRAGMAS}
CREATE TABLE big(id INTEGER PRIMARY KEY, a INTEGER, b REAL, c TEXT, d TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${SELECTED})
INSERT INTO big SELECT i, i * 7 % 1000, i / 3.0, 'name ' || i, 'some text of row ' || i FROM n;
`);
const pageDb = path.join(env.XDG_DATA_HOME, APP_ID, 'Documents', 'bench.db');
const cliDb = path.join(work, 'cli.db');
fs.mkdirSync(path.dirname(pageDb), { recursive: true });
fs.copyFileSync(seedFile, pageDb);
fs.copyFileSync(seedFile, cliDb);

function peakRss(pid) {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : NaN;
  } catch { return NaN; }
}

// The page's figures.
const page = await new Promise((resolve, reject) => {
  const { child } = startHost(path.join(build, 'lanthorn'), app, env, (line) => onLine(line));
  const result = { insert_ms: [], select_ms: [], kv_writes_per_s: [], kv_reads_per_s: [], echo_per_s: [], rss: NaN, error: null };
  const onLine = (line) => {
    if (!line.startsWith('BENCH ')) return;
    const text = line.slice(6);
    if (text === 'done') result.rss = peakRss(child.pid);
    for (const m of text.matchAll(/(\w+)=(\S+)/g)) {
      if (m[1] === 'error') result.error = m[2];
      else if (Array.isArray(result[m[1]])) result[m[1]].push(Number(m[2]));
      else result[m[1]] = Number(m[2]);
    }
  };
  const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('the host timed out')); }, 600000);
  child.on('exit', () => { clearTimeout(timer); resolve(result); });
});
if (page.error) throw new Error(`the page failed: ${page.error}`);

// The sqlite3 program on its copy: start-up, then the same work.
const startupMs = median(Array.from({ length: 5 }, () => timedSqlite3(cliDb, [], 'SELECT 1;\n')));
const insertScript = [PRAGMAS, 'BEGIN;', 'DROP TABLE IF EXISTS t;',
  'CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER, b REAL, c TEXT, d TEXT);',
  ...Array.from({ length: INSERTS }, (_, i) => `INSERT INTO t VALUES(${row(i).join(', ')});`), 'COMMIT;', ''].join('\n');
const cliInsert = [], cliSelect = [];
for (let r = 0; r < repeats; r++) {
  cliInsert.push(timedSqlite3(cliDb, [], insertScript) - startupMs);
  cliSelect.push(timedSqlite3(cliDb, ['-json'], `${PRAGMAS}SELECT * FROM big;\n`) - startupMs);
}
// The raw loop on a store file of the same history as the page's: written
// once before (the page's store holds the writes of its own first round).
const loopRuns = { kv_writes_per_s: [], kv_reads_per_s: [] };
const loopFile = path.join(work, 'loop.sqlite');
for (let r = 0; r <= repeats; r++) {
  const loop = spawnSync(path.join(build, 'bench', 'storage_kv_loop'), [loopFile, String(KV_WRITES), String(KV_READS)], { encoding: 'utf8' });
  if (loop.status !== 0) console.log(`(storage_kv_loop failed: ${(loop.stderr || loop.error || '').toString().trim()})`);
  if (r === 0) continue;  // the warm-up
  for (const m of (loop.stdout || '').matchAll(/(\w+)=([\d.]+)/g)) loopRuns[m[1]]?.push(Number(m[2]));
}
const raw = { kv_writes_per_s: median(loopRuns.kv_writes_per_s), kv_reads_per_s: median(loopRuns.kv_reads_per_s) };

const pageInsert = median(page.insert_ms), refInsert = median(cliInsert);
console.log(`${INSERTS.toLocaleString('en')} inserts in one batch: Lanthorn page API ${fmt(pageInsert)} ms, ` +
  `sqlite3 program ${fmt(refInsert)} ms, ratio ${fmt(pageInsert / refInsert, 2)} (goal <= 2)`);
const pageSelect = median(page.select_ms), refSelect = median(cliSelect);
console.log(`select of ${SELECTED.toLocaleString('en')} rows x 5 columns as JSON: Lanthorn page API ${fmt(pageSelect)} ms, ` +
  `sqlite3 -json ${fmt(refSelect)} ms, ratio ${fmt(pageSelect / refSelect, 2)} (goal <= 3); UI process peak RSS ${fmt(page.rss)} MB`);
const pageWrites = median(page.kv_writes_per_s), pageReads = median(page.kv_reads_per_s);
console.log(`key-value writes (each synced to disk): page API ${fmt(pageWrites)}/s, raw store loop ${fmt(raw.kv_writes_per_s)}/s, ` +
  `ratio ${fmt(pageWrites / raw.kv_writes_per_s, 2)}`);
console.log(`key-value reads: page API ${fmt(pageReads)}/s, raw store loop ${fmt(raw.kv_reads_per_s)}/s, ` +
  `ratio ${fmt(pageReads / raw.kv_reads_per_s, 3)} (the rest is the bridge's share)`);
const pageEcho = median(page.echo_per_s);
console.log(`key-value reads against bare echoes of the same bridge: ${fmt(pageReads)}/s vs ${fmt(pageEcho)}/s, ` +
  `ratio ${fmt(pageReads / pageEcho, 2)} (goal >= 0.8)`);
console.log(`(medians of ${repeats} runs; sqlite3 start-up of ${fmt(startupMs, 2)} ms subtracted)`);

fs.rmSync(work, { recursive: true, force: true, maxRetries: 5 });
