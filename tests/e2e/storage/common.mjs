// Shared pieces of the storage suites that drive the real host from Node:
// asking the sqlite3 program about the files it left, and comparing JSON.
// Staging and running the host come from the shared harness.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export { removeQuietly, runHost, stageApp, startHost, tracerCrashed, xdgEnv } from '../harness/host.mjs';
export const here = path.dirname(fileURLToPath(import.meta.url));

// Runs the sqlite3 program on `db` with `script` on its input. Output and
// error messages arrive in one stream, in order; bytes are kept as latin1
// characters so text that is not UTF-8 survives.
export function sqlite3(db, script, args = []) {
  const r = spawnSync('sh', ['-c', 'exec stdbuf -oL -eL sqlite3 "$@" 2>&1', 'sqlite3', ...args, db],
    { input: Buffer.from(script, 'utf8'), encoding: 'latin1', maxBuffer: 1 << 28 });
  if (r.error) throw r.error;
  return r.stdout;
}

// One query's rows as JSON, through `sqlite3 -json`.
export function sqliteRows(db, sql) {
  const r = spawnSync('sqlite3', ['-json', db, sql], { encoding: 'utf8', maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`sqlite3 ${db}: ${r.stderr.trim()}`);
  return r.stdout.trim() ? JSON.parse(r.stdout) : [];
}

// Key-order-insensitive comparison of JSON values.
export function canonical(v) {
  if (Array.isArray(v)) return v.map(canonical);
  if (v && typeof v === 'object') {
    const out = {};
    for (const k of Object.keys(v).sort()) out[k] = canonical(v[k]);
    return out;
  }
  return v;
}

export function sameJson(a, b) {
  return JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
}
