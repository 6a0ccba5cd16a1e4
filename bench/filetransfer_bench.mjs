#!/usr/bin/env node
// File transfer figures against curl, measured in one run (run it under Xvfb
// with a session bus, as scripts/run-bench does). One plain Node server on
// loopback serves the files and counts what is posted to it.
//   download  a 200 MB file by lanthorn.fileTransfer.download into the app's
//             Documents vs `curl -o` of the same URL: throughputs and their
//             ratio (goal >= 0.9x curl), and the growth of the host's peak RSS
//             over a run that downloads 1 KB (goal <= 64 MB)
//   upload    a 1 GB file by lanthorn.fileTransfer.upload (multipart) vs
//             `curl -F` of the same file to the same URL: time ratio (goal
//             <= 1.2) and the host's peak RSS growth (goal: flat)
// The page's time runs from the call to the answer, after a 1 KB download
// has started the plugins; curl's is its whole process, start-up included.
// The host syncs a download's file before it takes the target's place
// (curl does not). Medians of BENCH_RUNS (default 3) runs, host
// and curl runs alternating; BENCH_VERBOSE=1 shows the host's log.
//
//   node bench/filetransfer_bench.mjs BUILD_DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { stageApp, startHost, xdgEnv } from '../tests/e2e/harness/host.mjs';
import { alternate, fmt, median, repeat } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const runs = Number(process.env.BENCH_RUNS || 3);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-transfer-bench-'));
const DOWN_MB = 200;
const UP_MB = 1024;
const APP_ID = 'org.lanthorn.bench.filetransfer';

function writeFile(file, mb) {
  const chunk = Buffer.alloc(1 << 20);
  for (let i = 0; i < chunk.length; i++) chunk[i] = (i * 7919) & 255;
  const fd = fs.openSync(file, 'w');
  for (let i = 0; i < mb; i++) fs.writeSync(fd, chunk);
  fs.closeSync(fd);
}

// ---- the server

const served = path.join(work, 'served');
fs.mkdirSync(served);
writeFile(path.join(served, 'big.bin'), DOWN_MB);
fs.writeFileSync(path.join(served, 'small.bin'), Buffer.alloc(1024, 0x61));

const server = http.createServer((req, res) => {
  if (req.method === 'POST') {
    let bytes = 0;
    req.on('data', (c) => { bytes += c.length; });
    req.on('end', () => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ bytes }));
    });
    return;
  }
  const file = path.join(served, path.basename(req.url));
  if (!fs.existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': fs.statSync(file).size });
  fs.createReadStream(file, { highWaterMark: 1 << 20 }).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

// ---- the host

const app = stageApp(path.join(here, 'apps', 'filetransfer'), path.join(work, 'app'));
const configTemplate = fs.readFileSync(path.join(app, 'config.xml'), 'utf8');
const xdg = path.join(work, 'xdg');
const documents = path.join(xdg, 'data', APP_ID, 'Documents');
fs.mkdirSync(documents, { recursive: true });
const upFile = path.join(documents, 'up.bin');
writeFile(upFile, UP_MB);

function peakMb(pid) {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : NaN;
  } catch {
    return NaN;
  }
}

function lanthorn(query) {
  fs.writeFileSync(path.join(app, 'config.xml'),
    configTemplate.replace('src="bench.html"', `src="bench.html?${query.replace(/&/g, '&amp;')}"`));
  const env = xdgEnv(xdg);
  return new Promise((resolve) => {
    const { child } = startHost(path.join(build, 'lanthorn'), app, env, (line) => onLine(line));
    const result = { values: {}, rss: NaN, error: null };
    const onLine = (line) => {
      if (process.env.BENCH_VERBOSE) console.log(`  | ${line}`);
      if (!line.startsWith('BENCH ')) return;
      const text = line.slice(6);
      if (text.startsWith('error=')) result.error = text;
      for (const m of text.matchAll(/(\w+)=([\d.]+)(?=\s|$)/g)) result.values[m[1]] = Number(m[2]);
      if (text === 'done') result.rss = peakMb(child.pid);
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

const curlOut = path.join(work, 'curl-out.bin');
const curlDownload = async () => {
  const ms = await timed('curl', ['-s', '--fail', '-o', curlOut, `${base}/big.bin`]);
  fs.rmSync(curlOut, { force: true });
  return ms;
};
const curlUpload = () => timed('curl', ['-s', '--fail', '-o', '/dev/null', '-F',
  `file=@${upFile};type=application/octet-stream`, `${base}/upload`]);
const hostDownload = async () => {
  const r = await lanthorn(`mode=download&file=big.bin&base=${encodeURIComponent(base)}`);
  const size = fs.existsSync(path.join(documents, 'big.bin')) ? fs.statSync(path.join(documents, 'big.bin')).size : 0;
  fs.rmSync(path.join(documents, 'big.bin'), { force: true });
  r.values.bytes = size;
  return r;
};

try {
  const idle = median((await repeat(runs, () => lanthorn(`mode=download&file=small.bin&base=${encodeURIComponent(base)}`)))
    .map((r) => r.rss));

  const down = await alternate(runs, hostDownload, curlDownload);
  const hostMs = median(down.map((p) => p.host.values.download_ms));
  const curlMs = median(down.map((p) => p.reference));
  const ratio = median(down.map((p) => p.reference / p.host.values.download_ms));
  const downPeak = median(down.map((p) => p.host.rss));
  const downOk = down.every((p) => p.host.values.bytes === DOWN_MB * 1048576);
  console.log(`${DOWN_MB} MB download into a file: Lanthorn ${fmt(DOWN_MB / (hostMs / 1000))} MB/s, ` +
    `curl -o ${fmt(DOWN_MB / (curlMs / 1000))} MB/s, throughput ratio ${fmt(ratio, 2)}x curl (goal >= 0.9)` +
    `${downOk ? '' : ' (WRONG SIZE)'}; progress results ${fmt(median(down.map((p) => p.host.values.progress)), 0)}`);
  console.log(`  host peak RSS ${fmt(downPeak)} MB, growth over a 1 KB download (${fmt(idle)} MB) ` +
    `${fmt(downPeak - idle)} MB (goal <= 64 MB)`);
  console.log(`  (the host also syncs the file to disk before renaming it; curl leaves it in the page cache)`);

  const up = await alternate(runs, () => lanthorn(`mode=upload&file=up.bin&base=${encodeURIComponent(base)}`), curlUpload);
  const upMs = median(up.map((p) => p.host.values.upload_ms));
  const curlUpMs = median(up.map((p) => p.reference));
  const upPeak = median(up.map((p) => p.host.rss));
  const upOk = up.every((p) => p.host.values.bytes > UP_MB * 1048576);
  console.log(`${UP_MB} MB multipart upload from a file: Lanthorn ${fmt(upMs)} ms (${fmt(UP_MB / (upMs / 1000))} MB/s), ` +
    `curl -F ${fmt(curlUpMs)} ms, time ratio ${fmt(median(up.map((p) => p.host.values.upload_ms / p.reference)), 2)} ` +
    `(goal <= 1.2)${upOk ? '' : ' (WRONG SIZE)'}`);
  console.log(`  host peak RSS ${fmt(upPeak)} MB, growth over a 1 KB download ${fmt(upPeak - idle)} MB (goal: flat)`);
} finally {
  server.close();
  fs.rmSync(work, { recursive: true, force: true, maxRetries: 5 });
}
