#!/usr/bin/env node
// Runaway SQL in the real host: statements that never end, on more
// databases than there are database threads, must leave key-value storage
// answering, must stop when the page reloads, and must not keep the host
// from quitting on SIGTERM.
//
//   node tests/e2e/storage/runaway.mjs BUILD/lanthorn
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { here, removeQuietly, stageApp, startHost, xdgEnv } from './common.mjs';

const binary = path.resolve(process.argv[2] || 'build/lanthorn');
const STEP_TIMEOUT_MS = 60000;
// Generous: the host stops its statements and closes its databases first.
const QUIT_TIMEOUT_MS = 20000;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-runaway-'));
const app = stageApp(path.join(here, 'apps', 'runaway'), path.join(work, 'app'));
const log = [];
const waiters = new Map();
const host = startHost(binary, app, xdgEnv(work), (line) => {
  log.push(line);
  if (line.startsWith('ERR ')) for (const resolve of waiters.values()) resolve(line);
  waiters.get(line)?.(line);
});

function seen(line, ms = STEP_TIMEOUT_MS) {
  if (log.includes(line)) return Promise.resolve(line);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(`timeout waiting for "${line}"`), ms);
    waiters.set(line, (got) => { clearTimeout(timer); resolve(got); });
  });
}

const failures = [];
for (const step of ['KV ANSWERED', 'DB ANSWERED', 'RUNAWAY AGAIN']) {
  const got = await Promise.race([seen(step), host.exited.then((e) => `host exited ${JSON.stringify(e)}`)]);
  if (got !== step) {
    failures.push(`${step}: ${got}`);
    break;
  }
  console.log(`PASS ${step}`);
}

let exit = null;
if (failures.length === 0) {
  host.child.kill('SIGTERM');
  // The limit's timer is cleared: a pending one would keep Node alive for it.
  let limit;
  exit = await Promise.race([host.exited, new Promise((r) => { limit = setTimeout(() => r(null), QUIT_TIMEOUT_MS); })]);
  clearTimeout(limit);
  if (!exit) failures.push(`the host did not quit within ${QUIT_TIMEOUT_MS / 1000} s of SIGTERM`);
  else if (exit.code !== 0) failures.push(`the host quit with ${JSON.stringify(exit)}`);
  else console.log('PASS quits on SIGTERM while statements run');
}
if (!exit) {
  host.child.kill('SIGKILL');
  await host.exited;
}

if (failures.length) {
  for (const f of failures) console.log(`FAIL ${f}`);
  console.log('---- host log (last 30 lines) ----');
  for (const l of log.slice(-30)) console.log(`  ${l}`);
  process.exit(1);
}
removeQuietly(work);
