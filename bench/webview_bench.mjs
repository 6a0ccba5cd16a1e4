#!/usr/bin/env node
// Web view figures of the host against the raw WebKitGTK program, measured
// in one run (run it under Xvfb with a session bus, as scripts/run-bench does):
//   round trip  2,000 sequential page -> native -> page calls, split into
//               sending, waiting and calling back; again with both programs
//               on one CPU, where no hop waits for another CPU to wake up;
//               the host's results as one array against callback scripts
//   start-up    process start to the page's first report (showcase configuration)
//   memory      peak RSS of the UI process
//   assets      a 100 MB file fetched through app:// vs file://
//
//   node bench/webview_bench.mjs BUILD_DIR
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { stageApp, xdgEnv } from '../tests/e2e/harness/host.mjs';
import { alternate, fmt, median } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const runs = Number(process.env.BENCH_RUNS || 3);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-bench-'));

const app = stageApp(path.join(here, 'apps', 'webview'), path.join(work, 'app'));
const big = path.join(app, 'www', 'big.bin');
{
  const chunk = Buffer.alloc(1 << 20, 7);
  const fd = fs.openSync(big, 'w');
  for (let i = 0; i < 100; i++) fs.writeSync(fd, chunk);
  fs.closeSync(fd);
}
// Lanthorn runs with the showcase's configuration (its plugins, filter and
// preferences) on the bench page, plus the test hooks the page reports through.
const configTemplate = fs.readFileSync(path.join(root, 'examples', 'showcase', 'config.xml'), 'utf8')
  .replace('<content src="index.html" />', '<content src="bench.html" />')
  .replace('</widget>', '    <feature name="TestHooks"><param name="ios-package" value="LTNTestHooks" /></feature>\n</widget>');
if (!configTemplate.includes('src="bench.html"') || !configTemplate.includes('LTNTestHooks')) {
  throw new Error('the showcase configuration no longer has the expected shape');
}

function peakRss(pid) {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : NaN;
  } catch { return NaN; }
}

// On one CPU (taskset), every thread of a program and its web process
// shares a core: the figure is their work, without the cost of waking a
// thread on another CPU, which dominates on a small virtual machine.
const oneCpu = os.cpus().length > 1 && spawnSync('taskset', ['-c', '0', 'true']).status === 0;

function runOnce(command, args, env, pinned = false) {
  if (pinned) [command, args] = ['taskset', ['-c', '0', command, ...args]];
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    const result = { values: {}, rss: NaN, startupMs: NaN };
    const onLine = (line) => {
      const text = line.replace(/^BENCH /, '');
      if (text.startsWith('loaded_ms=') && Number.isNaN(result.startupMs)) {
        result.startupMs = Number(process.hrtime.bigint() - start) / 1e6;
      }
      for (const m of text.matchAll(/(\w+)=([\d.]+)/g)) result.values[m[1]] = Number(m[2]);
      if (text === 'done') result.rss = peakRss(child.pid);
    };
    readline.createInterface({ input: child.stdout }).on('line', onLine);
    readline.createInterface({ input: child.stderr }).on('line', onLine);
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${command} timed out`)); }, 180000);
    child.on('exit', () => { clearTimeout(timer); resolve(result); });
  });
}

function lanthorn(query, pinned = false) {
  fs.writeFileSync(path.join(app, 'config.xml'),
    configTemplate.replace('src="bench.html"', `src="bench.html?${query.replace(/&/g, '&amp;')}"`));
  return runOnce(path.join(build, 'lanthorn'), ['run', app, '--test-hooks', '--size', '400x700'],
    xdgEnv(path.join(work, 'xdg')), pinned);
}

function raw(query, fileMode = false, pinned = false) {
  return runOnce(path.join(build, 'bench', 'raw_webview'),
    [path.join(app, 'www'), `bench.html?${query}`, ...(fileMode ? ['--file'] : [])], {}, pinned);
}

// Both programs' results of `alternate`, side by side.
async function measurePair(hostFn, rawFn) {
  const pairs = await alternate(runs, hostFn, rawFn);
  return [pairs.map((p) => p.host), pairs.map((p) => p.reference)];
}

// Median figures of a round-trip run and its split, for host and raw.
function printTrip(label, goal, hostRuns, rawRuns) {
  const m = (runs, key) => median(runs.map((r) => r.values[key]));
  const hostMs = m(hostRuns, 'roundtrip_ms');
  const rawMs = m(rawRuns, 'roundtrip_ms');
  console.log(`${label}: Lanthorn ${fmt(hostMs)} ms, raw WebKitGTK ${fmt(rawMs)} ms, ratio ${fmt(hostMs / rawMs, 2)}${goal}`);
  const part = (key) => `${fmt(m(hostRuns, key))}/${fmt(m(rawRuns, key))}`;
  console.log(`  per call in the page, Lanthorn/raw: send ${part('send_us')} us, wait ${part('wait_us')} us, callback ${part('callback_us')} us`);
}

const [hostTrip, rawTrip] = await measurePair(() => lanthorn('mode=roundtrip&n=2000'), () => raw('mode=roundtrip&n=2000'));
printTrip('round trip, 2000 sequential calls', ' (goal <= 1.10)', hostTrip, rawTrip);
if (oneCpu) {
  const [hostPinned, rawPinned] = await measurePair(() => lanthorn('mode=roundtrip&n=2000', true),
    () => raw('mode=roundtrip&n=2000', false, true));
  printTrip('the same on one CPU (the programs\' own work, no cross-CPU wake-ups)', '', hostPinned, rawPinned);
}

// What results as arrays (which WebKit reads as JSON) gain over callback
// scripts it compiles: the same host, the page side announcing either.
const [arrayTrip, scriptTrip] = await measurePair(() => lanthorn('mode=roundtrip&n=2000'),
  () => lanthorn('mode=roundtrip&n=2000&arrays=0'));
{
  const arrayMs = median(arrayTrip.map((r) => r.values.roundtrip_ms));
  const scriptMs = median(scriptTrip.map((r) => r.values.roundtrip_ms));
  console.log(`results as one array vs as callback scripts, 2000 calls: ${fmt(arrayMs)} ms vs ${fmt(scriptMs)} ms, ` +
    `ratio ${fmt(arrayMs / scriptMs, 2)} (${fmt((1 - arrayMs / scriptMs) * 100)}% less time per round trip)`);
}

const hostStart = median(hostTrip.map((r) => r.startupMs));
const rawStart = median(rawTrip.map((r) => r.startupMs));
console.log(`start-up to first page report: Lanthorn ${fmt(hostStart)} ms, raw ${fmt(rawStart)} ms, ratio ${fmt(hostStart / rawStart, 2)} (goal <= 1.15)`);

const hostRss = median(hostTrip.map((r) => r.rss));
const rawRss = median(rawTrip.map((r) => r.rss));
console.log(`peak RSS of the UI process: Lanthorn ${fmt(hostRss)} MB, raw ${fmt(rawRss)} MB, difference ${fmt(hostRss - rawRss)} MB (goal <= 20 MB)`);

const [hostAsset, rawAsset] = await measurePair(() => lanthorn('mode=asset&url=big.bin'), () => raw('mode=asset&url=big.bin', true));
const mb = 100;
const hostMBs = mb / (median(hostAsset.map((r) => r.values.asset_ms)) / 1000);
const fileMBs = mb / (median(rawAsset.map((r) => r.values.asset_ms)) / 1000);
const assetRss = median(hostAsset.map((r) => r.rss));
console.log(`100 MB asset: app:// ${fmt(hostMBs)} MB/s, file:// ${fmt(fileMBs)} MB/s, ratio ${fmt(hostMBs / fileMBs, 2)} (goal >= 0.8); UI process peak RSS while serving ${fmt(assetRss)} MB (round-trip run: ${fmt(hostRss)} MB)`);

fs.rmSync(work, { recursive: true, force: true, maxRetries: 5 });
