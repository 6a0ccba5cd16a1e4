#!/usr/bin/env node
// Crash safety of the storage plugins: the host is killed with SIGKILL at a
// random moment while a page writes SQL batches, single statements and
// key-value items without pause. After every kill the files must pass
// PRAGMA integrity_check, every write whose success reached the page (its
// "ACK" line was read from the log) must be there, and every batch must be
// there whole or not at all. One application folder serves every run, so
// each start also recovers what the last kill left.
//
//   node tests/e2e/storage/crash.mjs BUILD/lanthorn [KILLS]   (default 50)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { here, removeQuietly, sqliteRows, stageApp, startHost, xdgEnv } from './common.mjs';

const binary = path.resolve(process.argv[2] || 'build/lanthorn');
const kills = Number(process.argv[3] || process.env.CRASH_KILLS || 50);
const APP_ID = 'org.lanthorn.e2e.crash';
const START_TIMEOUT_MS = 60000;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-crash-'));
const env = xdgEnv(work);
const app = stageApp(path.join(here, 'apps', 'crash'), path.join(work, 'app'));
const databaseFile = path.join(env.XDG_DATA_HOME, APP_ID, 'Documents', 'crash.db');
const storeFile = path.join(env.XDG_CONFIG_HOME, APP_ID, 'defaults.sqlite');

// Everything acknowledged so far, over all runs.
const acked = { sql: new Map(), one: new Set(), kv: new Set(), counter: 0 };
const uuids = new Set();
const failures = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function oneRun(index) {
  const log = [];
  let started = null, firstAck = null, errors = [];
  let onFirstAck;
  const ackSeen = new Promise((resolve) => { onFirstAck = resolve; });
  const host = startHost(binary, app, env, (line) => {
    log.push(line);
    let m;
    if ((m = /^START (\S+) (\S+) (\S+)$/.exec(line))) started = { run: m[1], uuid: m[2], mode: m[3] };
    else if ((m = /^ACK SQL (\S+) (\d+) (\d+)$/.exec(line))) acked.sql.set(`${m[1]}/${m[2]}`, Number(m[3]));
    else if ((m = /^ACK ONE (\S+) (\d+)$/.exec(line))) acked.one.add(`${m[1]}/${m[2]}`);
    else if ((m = /^ACK KV (\S+) (\d+)$/.exec(line))) acked.kv.add(`kv:${m[1]}:${m[2]}`);
    else if ((m = /^ACK CNT (\d+)$/.exec(line))) acked.counter = Math.max(acked.counter, Number(m[1]));
    else if (line.startsWith('ERR ')) errors.push(line);
    else return;
    if (line.startsWith('ACK ') && !firstAck) {
      firstAck = Date.now();
      onFirstAck();
    }
  });
  const closed = new Promise((resolve) => host.child.stderr.on('close', resolve));
  const timer = setTimeout(() => onFirstAck('timeout'), START_TIMEOUT_MS);
  const outcome = await Promise.race([ackSeen, host.exited.then(() => 'exited')]);
  clearTimeout(timer);
  let delay = 0;
  if (outcome === undefined) {
    delay = 50 + Math.floor(Math.random() * 551);
    await sleep(delay);
  }
  host.child.kill('SIGKILL');
  const exit = await host.exited;
  // Lines already in the pipe still arrive; helpers of the web view may
  // hold it open a little longer.
  await Promise.race([closed, sleep(3000)]);

  if (outcome !== undefined) failures.push(`run ${index}: ${outcome === 'timeout' ? 'no write acknowledged in time' : `host exited by itself (${JSON.stringify(exit)})`}\n  ${log.slice(-15).join('\n  ')}`);
  else if (exit.signal !== 'SIGKILL') failures.push(`run ${index}: host ended with ${JSON.stringify(exit)} before the kill`);
  if (started) uuids.add(started.uuid);
  errors.forEach((e) => failures.push(`run ${index}: the page reported ${e}`));
  return { started, delay };
}

function verify(index) {
  const problems = [];
  for (const [name, file] of [['database', databaseFile], ['key-value store', storeFile]]) {
    const rows = sqliteRows(file, 'PRAGMA integrity_check');
    if (rows.length !== 1 || rows[0].integrity_check !== 'ok') problems.push(`${name} integrity: ${JSON.stringify(rows)}`);
  }
  // Batches: every acknowledged one present; every present one whole.
  const batches = new Map(sqliteRows(databaseFile,
    'SELECT b.run || \'/\' || b.seq AS id, b.rows AS rows, count(i.k) AS n FROM batches b ' +
    'LEFT JOIN items i ON i.run = b.run AND i.seq = b.seq GROUP BY b.run, b.seq')
    .map((r) => [r.id, r]));
  for (const [id, rows] of acked.sql) {
    const b = batches.get(id);
    if (!b) problems.push(`acknowledged batch ${id} missing`);
    else if (b.rows !== rows) problems.push(`batch ${id} has ${b.rows} rows, acknowledged ${rows}`);
  }
  for (const b of batches.values()) if (b.n !== b.rows) problems.push(`batch ${b.id} torn: ${b.n} of ${b.rows} items`);
  const orphans = sqliteRows(databaseFile,
    'SELECT count(*) AS n FROM items i WHERE NOT EXISTS (SELECT 1 FROM batches b WHERE b.run = i.run AND b.seq = i.seq)')[0].n;
  if (orphans) problems.push(`${orphans} items without their batch`);
  const singles = new Set(sqliteRows(databaseFile, 'SELECT run || \'/\' || seq AS id FROM singles').map((r) => r.id));
  for (const id of acked.one) if (!singles.has(id)) problems.push(`acknowledged single statement ${id} missing`);
  // Key-value writes.
  const kv = new Map(sqliteRows(storeFile, 'SELECT key, type, value FROM kv').map((r) => [r.key, r]));
  for (const key of acked.kv) {
    const entry = kv.get(key);
    const [, run, seq] = key.split(':');
    let value = null;
    try { value = entry && JSON.parse(entry.value); } catch { /* reported below */ }
    if (!value || value.run !== run || value.seq !== Number(seq)) problems.push(`acknowledged item ${key} missing or wrong: ${JSON.stringify(entry)}`);
  }
  const counter = kv.get('counter');
  if (acked.counter > 0 && (!counter || counter.type !== 'i' || Number(counter.value) < acked.counter)) {
    problems.push(`counter ${JSON.stringify(counter)} behind the acknowledged ${acked.counter}`);
  }
  problems.forEach((p) => failures.push(`after kill ${index}: ${p}`));
  return problems.length === 0;
}

const modes = {};
let hotJournals = 0;
const started = Date.now();
for (let i = 1; i <= kills; i++) {
  const { started: s, delay } = await oneRun(i);
  // A rollback journal left behind: the kill hit a transaction in progress.
  if (fs.existsSync(databaseFile + '-journal') && fs.statSync(databaseFile + '-journal').size > 0) hotJournals++;
  let ok = false;
  try {
    ok = verify(i);
  } catch (e) {
    failures.push(`after kill ${i}: the files could not be checked: ${e.message}`);
  }
  if (s) modes[s.mode] = (modes[s.mode] || 0) + 1;
  console.log(`${ok ? 'ok  ' : 'BAD '} kill ${i}/${kills} after ${delay} ms (${s ? s.mode : 'no start'}): ` +
    `${acked.sql.size} batches, ${acked.one.size} statements, ${acked.kv.size} items, counter ${acked.counter} acknowledged so far`);
  if (failures.length > 20) break;
}
if (uuids.size !== 1) failures.push(`the device identifier changed between runs: ${[...uuids].join(', ')}`);

console.log(`${kills} kills in ${((Date.now() - started) / 1000).toFixed(0)} s; journal modes ${JSON.stringify(modes)}; ` +
  `${hotJournals} kills left a rollback journal to recover`);
for (const f of failures) console.log(`FAIL ${f}`);
console.log(failures.length ? `${failures.length} failures; files kept in ${work}` : 'PASS crash: every acknowledged write survived every kill');
if (!failures.length) removeQuietly(work);
process.exit(failures.length ? 1 : 0);
