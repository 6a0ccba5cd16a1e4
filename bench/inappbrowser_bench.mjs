#!/usr/bin/env node
// In-app browser figures of the host against a plain WebKitGTK program
// loading the same loopback page, measured in one run (run it under Xvfb
// with a session bus, as scripts/run-bench does):
//   open        open() to loadstop in the page, the browser window already
//               built, against load_uri to load-finished
//   first open  the same with the window (and its web process) built first
//   injection   executeScript({code: '1+1'}) to its answer in the page,
//               against a bare evaluate-script round trip
//
//   node bench/inappbrowser_bench.mjs BUILD_DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { stageApp, xdgEnv } from '../tests/e2e/harness/host.mjs';
import { fmt, median } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const runs = Number(process.env.BENCH_RUNS || 3);
const n = Number(process.env.BENCH_IAB_LOADS || 40);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-iab-bench-'));

const page = '<!doctype html><html><head><meta charset="utf-8"><title>page</title></head><body><h1>A loopback page</h1>' +
  '<p>' + 'Some text to lay out. '.repeat(200) + '</p></body></html>';
const server = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(page) });
  res.end(page);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const app = stageApp(path.join(here, 'apps', 'inappbrowser'), path.join(work, 'app'), build);
const config = fs.readFileSync(path.join(app, 'config.xml'), 'utf8')
  .replace('src="bench.html"', `src="bench.html?base=${encodeURIComponent(base)}&amp;n=${n}&amp;options=${encodeURIComponent(process.env.BENCH_IAB_OPTIONS || "")}"`);
fs.writeFileSync(path.join(app, 'config.xml'), config);

function runOnce(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    const values = {};
    const onLine = (line) => {
      for (const m of line.replace(/^BENCH /, '').matchAll(/(\w+)=([\d.]+)/g)) values[m[1]] = Number(m[2]);
    };
    readline.createInterface({ input: child.stdout }).on('line', onLine);
    readline.createInterface({ input: child.stderr }).on('line', onLine);
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${command} timed out`)); }, 180000);
    child.on('exit', () => { clearTimeout(timer); resolve(values); });
  });
}

const host = [], raw = [];
for (let i = 0; i < runs; i++) {
  host.push(await runOnce(path.join(build, 'lanthorn'), ['run', app, '--test-hooks', '--size', '400x700'],
    xdgEnv(path.join(work, `xdg${i}`))));
  raw.push(await runOnce(path.join(build, 'bench', 'raw_browser'), [base, String(n)], {}));
}
const figure = (key) => [median(host.map((v) => v[key])), median(raw.map((v) => v[key]))];

const [hostOpen, rawOpen] = figure('open_ms');
console.log(`open to loadstop, loopback page, window built: Lanthorn ${fmt(hostOpen, 2)} ms, raw WebKitGTK ${fmt(rawOpen, 2)} ms, ratio ${fmt(hostOpen / rawOpen, 2)} (goal <= 1.2)`);
const [hostCold, rawCold] = figure('open_cold_ms');
console.log(`first open (window and web process built): Lanthorn ${fmt(hostCold)} ms, raw ${fmt(rawCold)} ms, ratio ${fmt(hostCold / rawCold, 2)}`);
const [hostInject, rawInject] = figure('inject_ms');
console.log(`injection round trip (1+1): Lanthorn ${fmt(hostInject, 3)} ms, bare evaluate ${fmt(rawInject, 3)} ms, ratio ${fmt(hostInject / rawInject, 2)} (goal <= 1.5)`);

server.close();
fs.rmSync(work, { recursive: true, force: true, maxRetries: 5 });
