#!/usr/bin/env node
// The alternative engine against the built-in one, measured in one run (run
// it under Xvfb with a session bus, as scripts/run-bench does):
//   start-up   process start to the page's deviceready report, the same
//              application on LTNWKWebViewEngine and on LTNWebViewEngine
//   web root   setServerBasePath to the new root's load event, against a
//              plain reload of the packaged root (both inside one run)
//
//   node bench/engines_bench.mjs BUILD_DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { stageApp, xdgEnv } from '../tests/e2e/harness/host.mjs';
import { fmt, median } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const runs = Number(process.env.BENCH_RUNS || 5);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-engines-bench-'));
const app = stageApp(path.join(here, 'apps', 'engines'), path.join(work, 'app'), build);
const config = fs.readFileSync(path.join(app, 'config.xml'), 'utf8');

function useEngine(engine, content = 'index.html') {
  fs.writeFileSync(path.join(app, 'config.xml'), config
    .replace('<!--ENGINE-->', `<preference name="LanthornWebViewEngine" value="${engine}" />`)
    .replace('<content src="index.html" />', `<content src="${content}" />`));
}

function runOnce(xdg) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(path.join(build, 'lanthorn'), ['run', app, '--test-hooks', '--size', '400x700'],
      { env: { ...process.env, ...xdgEnv(xdg) }, stdio: ['ignore', 'pipe', 'pipe'] });
    const result = { values: {}, startupMs: NaN };
    const onLine = (line) => {
      if (!line.startsWith('BENCH ')) return;
      if (line.startsWith('BENCH loaded_ms=') && Number.isNaN(result.startupMs))
        result.startupMs = Number(process.hrtime.bigint() - start) / 1e6;
      for (const m of line.matchAll(/(\w+)=([\d.]+)/g)) result.values[m[1]] = Number(m[2]);
    };
    readline.createInterface({ input: child.stdout }).on('line', onLine);
    readline.createInterface({ input: child.stderr }).on('line', onLine);
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('the host timed out')); }, 180000);
    child.on('exit', () => { clearTimeout(timer); resolve(result); });
  });
}

const starts = { LTNWebViewEngine: [], LTNWKWebViewEngine: [] };
for (let i = 0; i < runs; i++) {
  for (const engine of Object.keys(starts)) {
    useEngine(engine, 'index.html?mode=startup');
    starts[engine].push((await runOnce(path.join(work, `xdg-${engine}`))).startupMs);
  }
}
const builtin = median(starts.LTNWebViewEngine), alternative = median(starts.LTNWKWebViewEngine);
console.log(`start-up to deviceready: LTNWKWebViewEngine ${fmt(alternative)} ms, LTNWebViewEngine ${fmt(builtin)} ms, ratio ${fmt(alternative / builtin, 2)} (goal <= 1.05)`);

// The snapshot is a copy of the packaged folder.
useEngine('LTNWKWebViewEngine', 'index.html?mode=root');
const xdg = path.join(work, 'xdg-root');
const snapshot = path.join(xdgEnv(xdg).XDG_DATA_HOME, 'org.lanthorn.bench.engines', 'Library', 'NoCloud', 'fennel_built_snapshots', 'snap');
fs.mkdirSync(snapshot, { recursive: true });
fs.cpSync(path.join(app, 'www'), snapshot, { recursive: true });
const reloads = [], switches = [];
for (let i = 0; i < Math.max(1, Math.ceil(runs / 2)); i++) {
  const r = await runOnce(xdg);
  reloads.push(r.values.reload_ms);
  switches.push(r.values.switch_ms);
}
const reload = median(reloads), change = median(switches);
console.log(`new web root to its load event: setServerBasePath ${fmt(change)} ms, reload of the packaged root ${fmt(reload)} ms, ratio ${fmt(change / reload, 2)} (goal <= 1.2)`);
fs.rmSync(work, { recursive: true, force: true, maxRetries: 5 });
