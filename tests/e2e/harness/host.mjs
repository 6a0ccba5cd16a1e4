// Staging applications and running the host, for the end-to-end suites and
// the benchmarks alike: a fresh copy of the application (the host serves its
// own page scripts), private XDG folders, one line of the host's output at a
// time.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

// The build folder of a host binary (build/lanthorn → build).
export function buildOf(binary) {
  return path.dirname(path.resolve(binary));
}

// Copies an application folder to `dest`, replacing an earlier copy.
export function stageApp(source, dest) {
  fs.rmSync(dest, { recursive: true, force: true });
  fs.cpSync(source, dest, { recursive: true });
  return dest;
}

// The environment of a host whose data lives under `work`.
export function xdgEnv(work, extra = {}) {
  return {
    ...process.env,
    XDG_DATA_HOME: path.join(work, 'data'),
    XDG_CACHE_HOME: path.join(work, 'cache'),
    XDG_CONFIG_HOME: path.join(work, 'config'),
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
    ...extra,
  };
}

// Starts `lanthorn run app --test-hooks`; every line of its output goes to
// onLine. `exited` resolves with {code, signal}. With `processGroup` the host
// leads a process group of its own, and `killGroup(signal)` signals it with
// the web view's helper processes, which otherwise outlive a killed host for
// a while and hold its output open.
export function startHost(binary, app, env, onLine, { size = '400x700', args = [], processGroup = false } = {}) {
  const child = spawn(binary, ['run', app, '--test-hooks', '--size', size, ...args],
    { env, stdio: ['ignore', 'pipe', 'pipe'], detached: processGroup });
  readline.createInterface({ input: child.stdout }).on('line', onLine);
  readline.createInterface({ input: child.stderr }).on('line', onLine);
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal }));
    child.on('error', (error) => resolve({ code: null, signal: null, error: error.message }));
  });
  const killGroup = (signal) => {
    try {
      process.kill(processGroup ? -child.pid : child.pid, signal);
    } catch { /* already gone */ }
  };
  return { child, exited, killGroup };
}

// Runs the host until it exits, killing it after `timeoutMs`; resolves with
// its log lines and how it ended ({code, signal, timedOut}).
export async function runHost(binary, app, env, { timeoutMs = 120000, onLine = () => {}, ...options } = {}) {
  const log = [];
  const host = startHost(binary, app, env, (line) => {
    log.push(line);
    onLine(line, host.child);
  }, options);
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    host.child.kill('SIGKILL');
  }, timeoutMs);
  const exit = await host.exited;
  clearTimeout(timer);
  return { log, exit: { ...exit, timedOut } };
}

// The leak checker's own tracer now and then crashes while it stops the web
// engine's threads at exit; that says nothing about the app, so callers run
// such a host once more. A reported leak still fails.
export function tracerCrashed(log) {
  return log.some((l) => l.includes('LeakSanitizer has encountered a fatal error'))
    && log.some((l) => l.includes('Tracer caught signal'));
}

export function removeQuietly(dir) {
  // Helper processes of the web view may still be closing their caches.
  try { fs.rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }); } catch { /* left for the OS */ }
}
