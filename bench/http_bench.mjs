#!/usr/bin/env node
// HTTP plugin figures against curl, measured in one run (run it under Xvfb
// with a session bus, as scripts/run-bench does). The server is
// `openssl s_server -WWW` on loopback with a test CA (curl --cacert, the host
// LANTHORN_CA_BUNDLE); every request is a new TLS connection with a full
// handshake on both sides. The page settles (1 s, 10 requests) first.
//   sequential  200 GETs of a 1 KB body, one after the other, through the
//               page API, vs one curl process fetching the same 200 URLs
//               with `--no-sessionid -H 'Connection: close'` (no connection
//               or TLS session reuse, as the plugin does); curl's time is
//               its whole process, start-up included
//   download    a 50 MB body as an ArrayBuffer vs curl on the same URL:
//               throughputs, and the host's peak RSS as it is and as growth
//               over a run that downloads 1 KB
//   burst       100 requests started at once: all complete, and the longest
//               main-loop stall meanwhile (next to that of the idle page)
//   vs the page the same 50 MB download against the page's own fetch() of
//               the file from the app scheme; the growth of the host's and
//               the web process's peak RSS over a 1 KB download
//   upload      a 50 MB ArrayBuffer POSTed through the page API to a plain
//               loopback server, against the page's own fetch() POST of the
//               same bytes to the same server
// Medians of BENCH_RUNS (default 3) runs, host and curl runs alternating;
// BENCH_VERBOSE=1 shows the host's log.
//
//   node bench/http_bench.mjs BUILD_DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { stageApp, startHost, xdgEnv } from '../tests/e2e/harness/host.mjs';
import { makeCertificates } from '../tests/e2e/network/certificates.mjs';
import { alternate, fmt, median, repeat } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const runs = Number(process.env.BENCH_RUNS || 3);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-http-bench-'));
const SEQUENTIAL = 200;
const BURST = 100;
const BIG_MB = 50;

// ---- the server

const certs = makeCertificates(path.join(work, 'certs'), 'bench');
const served = path.join(work, 'served');
fs.mkdirSync(served);
for (let i = 0; i < SEQUENTIAL; i++) fs.writeFileSync(path.join(served, `kb-${i}.txt`), Buffer.alloc(1024, 0x61 + (i % 26)));
{
  const chunk = Buffer.alloc(1 << 20);
  for (let i = 0; i < chunk.length; i++) chunk[i] = (i * 7919) & 255;
  const fd = fs.openSync(path.join(served, 'big.bin'), 'w');
  for (let i = 0; i < BIG_MB; i++) fs.writeSync(fd, chunk);
  fs.closeSync(fd);
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitForPort(port) {
  for (let i = 0; i < 100; i++) {
    const ok = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); });
      c.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('openssl s_server did not start');
}

const port = await freePort();
const server = spawn('openssl', ['s_server', '-WWW', '-quiet', '-accept', `127.0.0.1:${port}`,
  '-cert', path.join(certs.dir, 'server.pem'), '-key', path.join(certs.dir, 'server.key')],
  { cwd: served, stdio: 'ignore' });
await waitForPort(port);
const base = `https://127.0.0.1:${port}`;
const baseParam = encodeURIComponent(base);

// A plain loopback server that counts what is POSTed to it (both the plugin
// and the page's fetch() reach it; the page's fetch needs CORS).
const sink = http.createServer((req, res) => {
  let bytes = 0;
  req.on('data', (c) => { bytes += c.length; });
  req.on('end', () => {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
    res.end(JSON.stringify({ bytes }));
  });
});
await new Promise((resolve) => sink.listen(0, '127.0.0.1', resolve));
const sinkParam = encodeURIComponent(`http://127.0.0.1:${sink.address().port}/upload`);

// ---- the host

const app = stageApp(path.join(here, 'apps', 'http'), path.join(work, 'app'));
fs.copyFileSync(path.join(served, 'big.bin'), path.join(app, 'www', 'big.bin'));
const configTemplate = fs.readFileSync(path.join(app, 'config.xml'), 'utf8');

function status(pid) {
  try { return fs.readFileSync(`/proc/${pid}/status`, 'utf8'); } catch { return ''; }
}
function peakMb(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(status(pid));
  return m ? Number(m[1]) / 1024 : NaN;
}
// The web content process the host started (it holds the page's copy).
function webProcessPeakMb(hostPid) {
  const pending = [hostPid];
  let best = NaN;
  while (pending.length) {
    const pid = pending.pop();
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const t of tasks) {
      let children = '';
      try { children = fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8'); } catch { /* gone */ }
      for (const c of children.split(/\s+/).filter(Boolean)) {
        pending.push(Number(c));
        if (/Name:\s+WebKitWebProces/.test(status(c))) best = Number.isNaN(best) ? peakMb(c) : Math.max(best, peakMb(c));
      }
    }
  }
  return best;
}

function lanthorn(query) {
  fs.writeFileSync(path.join(app, 'config.xml'),
    configTemplate.replace('src="bench.html"', `src="bench.html?${query.replace(/&/g, '&amp;')}"`));
  const env = xdgEnv(path.join(work, 'xdg'), { LANTHORN_CA_BUNDLE: path.join(certs.dir, 'ca.pem') });
  return new Promise((resolve) => {
    const { child } = startHost(path.join(build, 'lanthorn'), app, env, (line) => onLine(line));
    const result = { values: {}, rss: NaN, webRss: NaN, error: null };
    const onLine = (line) => {
      if (process.env.BENCH_VERBOSE) console.log(`  | ${line}`);
      if (!line.startsWith('BENCH ')) return;
      const text = line.slice(6);
      if (text.startsWith('error=') || text.startsWith('burst_failure=')) result.error = text;
      for (const m of text.matchAll(/(\w+)=([\d.]+)(?=\s|$)/g)) result.values[m[1]] = Number(m[2]);
      if (text === 'done') {
        result.rss = peakMb(child.pid);
        result.webRss = webProcessPeakMb(child.pid);
      }
    };
    const timer = setTimeout(() => {
      result.error = 'a time-out';
      child.kill('SIGKILL');
    }, Number(process.env.BENCH_HOST_TIMEOUT_S || 300) * 1000);
    child.on('exit', () => {
      clearTimeout(timer);
      if (result.error) console.log(`  (host reported ${result.error})`);
      resolve(result);
    });
  });
}

function timed(command, args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code) => {
      if (code !== 0) reject(new Error(`${command} exited with ${code}`));
      else resolve(Number(process.hrtime.bigint() - start) / 1e6);
    });
  });
}

const curlTls = ['-s', '--fail', '--cacert', path.join(certs.dir, 'ca.pem')];
const curlSequential = () => {
  const urls = [];
  for (let i = 0; i < SEQUENTIAL; i++) urls.push(`${base}/kb-${i}.txt`);
  // The bodies go to curl's standard output, which is /dev/null here.
  return timed('curl', [...curlTls, '--no-sessionid', '-H', 'Connection: close', ...urls]);
};
const curlDownload = () => timed('curl', [...curlTls, `${base}/big.bin`]);

try {
  const seq = await alternate(runs, () => lanthorn(`mode=sequential&n=${SEQUENTIAL}&base=${baseParam}`), curlSequential);
  const hostSeq = median(seq.map((p) => p.host.values.sequential_ms));
  const curlSeq = median(seq.map((p) => p.reference));
  const seqRatio = median(seq.map((p) => p.host.values.sequential_ms / p.reference));
  console.log(`${SEQUENTIAL} sequential 1 KB GETs over TLS (new connection each): Lanthorn ${fmt(hostSeq)} ms ` +
    `(${fmt(hostSeq / SEQUENTIAL, 2)} ms each), curl ${fmt(curlSeq)} ms (${fmt(curlSeq / SEQUENTIAL, 2)} ms each), ` +
    `ratio ${fmt(seqRatio, 2)} (median of ${runs} alternating pairs; goal <= 1.5)`);

  const small = await repeat(runs, () => lanthorn(`mode=download&file=kb-0.txt&base=${baseParam}`));
  const down = await alternate(runs, () => lanthorn(`mode=download&file=big.bin&base=${baseParam}`), curlDownload);
  const big = down.map((p) => p.host);
  const curlBig = median(down.map((p) => p.reference));
  const bigMs = median(big.map((r) => r.values.download_ms));
  const bytesOk = big.every((r) => r.values.bytes === BIG_MB * 1048576);
  const peak = median(big.map((r) => r.rss));
  const idle = median(small.map((r) => r.rss));
  console.log(`${BIG_MB} MB download as an ArrayBuffer: Lanthorn ${fmt(BIG_MB / (bigMs / 1000))} MB/s, ` +
    `curl ${fmt(BIG_MB / (curlBig / 1000))} MB/s, time ratio ${fmt(bigMs / curlBig, 2)}${bytesOk ? '' : ' (WRONG SIZE)'}`);
  console.log(`  host peak RSS ${fmt(peak)} MB = ${fmt(peak / BIG_MB, 2)}x the body; growth over a 1 KB download ` +
    `(${fmt(idle)} MB) ${fmt(peak - idle)} MB = ${fmt((peak - idle) / BIG_MB, 2)}x the body (goal <= 4x); ` +
    `web process peak ${fmt(median(big.map((r) => r.webRss)))} MB; longest main-loop stall ` +
    `${fmt(median(big.map((r) => r.values.download_stall_ms)))} ms`);

  // Against the page's own floor: the same bytes as a file of the application.
  const floor = await alternate(runs, () => lanthorn(`mode=download&file=big.bin&base=${baseParam}`),
    () => lanthorn(`mode=appfile&file=big.bin&base=${baseParam}`));
  const vsPage = median(floor.map((p) => p.host.values.download_ms / p.reference.values.appfile_ms));
  const smallWeb = median(small.map((r) => r.webRss));
  const bigWeb = median(big.map((r) => r.webRss));
  console.log(`${BIG_MB} MB download into an ArrayBuffer vs the page's fetch() of it as an app file: ` +
    `${fmt(median(floor.map((p) => p.host.values.download_ms)))} ms vs ${fmt(median(floor.map((p) => p.reference.values.appfile_ms)))} ms, ` +
    `ratio ${fmt(vsPage, 2)} (goal <= 1.3); peak RSS growth: host ${fmt((peak - idle) / BIG_MB, 2)}x the body (goal <= 1.5), ` +
    `web process ${fmt((bigWeb - smallWeb) / BIG_MB, 2)}x (goal <= 2.5); the app-file fetch alone grows the host by ` +
    `${fmt((median(floor.map((p) => p.reference.rss)) - idle) / BIG_MB, 2)}x; longest main-loop stall ` +
    `${fmt(median(floor.map((p) => p.host.values.download_stall_ms)))} ms vs ${fmt(median(floor.map((p) => p.reference.values.appfile_stall_ms)))} ms`);

  const size = BIG_MB * 1048576;
  const up = await alternate(runs, () => lanthorn(`mode=upload&size=${size}&target=${sinkParam}&base=${baseParam}`),
    () => lanthorn(`mode=fetchupload&size=${size}&target=${sinkParam}&base=${baseParam}`));
  const upOk = up.every((p) => p.host.values.bytes === size && p.reference.values.bytes === size);
  console.log(`${BIG_MB} MB ArrayBuffer POSTed to a loopback server: page API ` +
    `${fmt(median(up.map((p) => p.host.values.upload_ms)))} ms, the page's fetch() ` +
    `${fmt(median(up.map((p) => p.reference.values.fetchupload_ms)))} ms, ratio ` +
    `${fmt(median(up.map((p) => p.host.values.upload_ms / p.reference.values.fetchupload_ms)), 2)} (goal <= 1.5)` +
    `${upOk ? '' : ' (WRONG SIZE)'}`);

  const bursts = await repeat(runs, () => lanthorn(`mode=burst&n=${BURST}&base=${baseParam}`));
  const complete = Math.min(...bursts.map((r) => r.values.complete ?? 0));
  const worstStall = Math.max(...bursts.map((r) => r.values.longest_stall_ms ?? NaN));
  const idleStall = Math.max(...bursts.map((r) => r.values.idle_stall_ms ?? NaN));
  console.log(`${BURST} requests started at once: ${complete} of ${BURST} complete in every run ` +
    `(median ${fmt(median(bursts.map((r) => r.values.burst_ms)))} ms), longest main-loop stall ` +
    `${fmt(worstStall)} ms over ${runs} runs (goal: all complete, <= 16 ms); idle page before it: ${fmt(idleStall)} ms`);
} finally {
  server.kill('SIGTERM');
  sink.close();
  fs.rmSync(work, { recursive: true, force: true, maxRetries: 5 });
}
