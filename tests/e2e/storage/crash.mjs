#!/usr/bin/env node
// Crash safety of the storage plugins: the host is killed with SIGKILL at a
// random moment while a page writes SQL batches, single statements and
// key-value items without pause. After every kill the files must pass
// PRAGMA integrity_check, every write whose success reached the page (its
// "ACK" line was read from the log) must be there, and every batch must be
// there whole or not at all. One application folder serves every run of a
// lane, so each start also recovers what the last kill left.
//
// The kill comes 50–600 ms after the page's first acknowledgement of a run,
// so every kill lands among writes; the kill takes the host's whole process
// group, so no helper of the web view holds its output open afterwards.
// Lanes (each its own folders and files) run side by side and share the kills.
//
//   node tests/e2e/storage/crash.mjs BUILD/lanthorn [KILLS] [LANES]   (default 50, 2)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { here, removeQuietly, sqliteRows, stageApp, startHost, xdgEnv } from './common.mjs';

const binary = path.resolve(process.argv[2] || 'build/lanthorn');
const kills = Number(process.argv[3] || process.env.CRASH_KILLS || 50);
const laneCount = Math.max(1, Math.min(kills, Number(process.argv[4] || process.env.CRASH_LANES || 2)));
const APP_ID = 'org.lanthorn.e2e.crash';
const START_TIMEOUT_MS = 60000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One application folder, its files and everything acknowledged in it so far.
function makeLane(number) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `ltn-crash-${number}-`));
  const env = xdgEnv(work);
  return {
    number,
    work,
    env,
    app: stageApp(path.join(here, 'apps', 'crash'), path.join(work, 'app')),
    databaseFile: path.join(env.XDG_DATA_HOME, APP_ID, 'Documents', 'crash.db'),
    storeFile: path.join(env.XDG_CONFIG_HOME, APP_ID, 'defaults.sqlite'),
    acked: { sql: new Map(), one: new Set(), kv: new Set(), counter: 0 },
    uuids: new Set(),
    modes: {},
    hotJournals: 0,
    failures: [],
  };
}

async function oneRun(lane, index) {
  const { acked, failures } = lane;
  const log = [];
  let started = null, firstAck = null;
  const errors = [];
  let onFirstAck;
  const ackSeen = new Promise((resolve) => { onFirstAck = resolve; });
  const host = startHost(binary, lane.app, lane.env, (line) => {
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
  }, { processGroup: true });
  const closed = new Promise((resolve) => host.child.stderr.on('close', resolve));
  const timer = setTimeout(() => onFirstAck('timeout'), START_TIMEOUT_MS);
  const outcome = await Promise.race([ackSeen, host.exited.then(() => 'exited')]);
  clearTimeout(timer);
  let delay = 0;
  if (outcome === undefined) {
    delay = 50 + Math.floor(Math.random() * 551);
    await sleep(delay);
  }
  host.killGroup('SIGKILL');
  const exit = await host.exited;
  // Lines already in the pipe still arrive before it closes.
  await Promise.race([closed, sleep(3000)]);

  if (outcome !== undefined) failures.push(`lane ${lane.number} run ${index}: ${outcome === 'timeout' ? 'no write acknowledged in time' : `host exited by itself (${JSON.stringify(exit)})`}\n  ${log.slice(-15).join('\n  ')}`);
  else if (exit.signal !== 'SIGKILL') failures.push(`lane ${lane.number} run ${index}: host ended with ${JSON.stringify(exit)} before the kill`);
  if (started) lane.uuids.add(started.uuid);
  errors.forEach((e) => failures.push(`lane ${lane.number} run ${index}: the page reported ${e}`));
  return { started, delay };
}

function verify(lane, index) {
  const { acked, databaseFile, storeFile } = lane;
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
  problems.forEach((p) => lane.failures.push(`lane ${lane.number} after kill ${index}: ${p}`));
  return problems.length === 0;
}

async function runLane(lane, laneKills) {
  for (let i = 1; i <= laneKills; i++) {
    const { started: s, delay } = await oneRun(lane, i);
    // A rollback journal left behind: the kill hit a transaction in progress.
    const journal = lane.databaseFile + '-journal';
    if (fs.existsSync(journal) && fs.statSync(journal).size > 0) lane.hotJournals++;
    let ok = false;
    try {
      ok = verify(lane, i);
    } catch (e) {
      lane.failures.push(`lane ${lane.number} after kill ${i}: the files could not be checked: ${e.message}`);
    }
    if (s) lane.modes[s.mode] = (lane.modes[s.mode] || 0) + 1;
    const { acked } = lane;
    console.log(`${ok ? 'ok  ' : 'BAD '} lane ${lane.number} kill ${i}/${laneKills} after ${delay} ms (${s ? s.mode : 'no start'}): ` +
      `${acked.sql.size} batches, ${acked.one.size} statements, ${acked.kv.size} items, counter ${acked.counter} acknowledged so far`);
    if (lane.failures.length > 20) break;
  }
  if (lane.uuids.size !== 1) lane.failures.push(`lane ${lane.number}: the device identifier changed between runs: ${[...lane.uuids].join(', ')}`);
}

const lanes = Array.from({ length: laneCount }, (_, i) => makeLane(i + 1));
const began = Date.now();
await Promise.all(lanes.map((lane, i) => runLane(lane, Math.floor(kills / laneCount) + (i < kills % laneCount ? 1 : 0))));

const modes = {};
let hotJournals = 0;
const failures = [];
for (const lane of lanes) {
  for (const [mode, n] of Object.entries(lane.modes)) modes[mode] = (modes[mode] || 0) + n;
  hotJournals += lane.hotJournals;
  failures.push(...lane.failures);
}
console.log(`${kills} kills in ${laneCount} lanes in ${((Date.now() - began) / 1000).toFixed(0)} s; journal modes ${JSON.stringify(modes)}; ` +
  `${hotJournals} kills left a rollback journal to recover`);
for (const f of failures) console.log(`FAIL ${f}`);
console.log(failures.length ? `${failures.length} failures; files kept in ${lanes.map((l) => l.work).join(', ')}` : 'PASS crash: every acknowledged write survived every kill');
if (!failures.length) lanes.forEach((lane) => removeQuietly(lane.work));
process.exit(failures.length ? 1 : 0);
