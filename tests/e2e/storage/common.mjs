// Shared pieces of the storage suites that drive the real host from Node:
// staging an application, running the host with private XDG folders, and
// asking the sqlite3 program about the files it left.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '..', '..', '..');

export function copyDir(from, to) {
  fs.mkdirSync(to, { recursive: true });
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    const s = path.join(from, entry.name), d = path.join(to, entry.name);
    if (entry.isDirectory()) copyDir(s, d);
    else fs.copyFileSync(s, d);
  }
}

// Copies an application folder to `dest` with lanthorn.js and the page
// APIs (www/plugins/*.js) added.
export function stageApp(source, dest) {
  copyDir(source, dest);
  const www = path.join(dest, 'www');
  fs.mkdirSync(path.join(www, 'plugins'), { recursive: true });
  fs.copyFileSync(path.join(root, 'js', 'lanthorn.js'), path.join(www, 'lanthorn.js'));
  const plugins = path.join(root, 'js', 'plugins');
  for (const f of fs.readdirSync(plugins)) {
    if (f.endsWith('.js')) fs.copyFileSync(path.join(plugins, f), path.join(www, 'plugins', f));
  }
  return dest;
}

export function xdgEnv(work) {
  return {
    ...process.env,
    XDG_DATA_HOME: path.join(work, 'data'),
    XDG_CACHE_HOME: path.join(work, 'cache'),
    XDG_CONFIG_HOME: path.join(work, 'config'),
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
  };
}

// Starts `lanthorn run app --test-hooks`; every line of its output goes to
// onLine. `exited` resolves with {code, signal}.
export function startHost(binary, app, env, onLine) {
  const child = spawn(binary, ['run', app, '--test-hooks', '--size', '400x600'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  readline.createInterface({ input: child.stdout }).on('line', onLine);
  readline.createInterface({ input: child.stderr }).on('line', onLine);
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal }));
    child.on('error', (error) => resolve({ code: null, signal: null, error: error.message }));
  });
  return { child, exited };
}

// Runs the host until it exits (or kills it after `timeoutMs`); resolves
// with its log lines.
export async function runHost(binary, app, env, timeoutMs = 120000) {
  const log = [];
  const host = startHost(binary, app, env, (line) => log.push(line));
  const timer = setTimeout(() => host.child.kill('SIGKILL'), timeoutMs);
  const exit = await host.exited;
  clearTimeout(timer);
  return { log, exit };
}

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

export function removeQuietly(dir) {
  try { fs.rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }); } catch { /* left for the OS */ }
}
