#!/usr/bin/env node
// File figures of the host against references measured in the same run (run
// it under Xvfb with a session bus, as scripts/run-bench does):
//   read        a 50 MB file into an ArrayBuffer through the File service,
//               and fetched by the page from its app-scheme URL, both
//               against `cat` of the file
//   list        a folder of 10,000 entries listed through the page API,
//               against `ls -f`
//   http files  a BENCH_HTTP_MB (default 1024) MB download by the HTTP
//               plugin into a file and the upload of that file back, against
//               curl -o / curl -F to the same loopback server; the host's
//               peak RSS growth over the run (the bodies are streamed)
//
//   node bench/files_bench.mjs BUILD_DIR
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { stageApp, startHost, xdgEnv } from '../tests/e2e/harness/host.mjs';
import { fmt, median } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const repeats = Number(process.env.BENCH_RUNS || 3);
const httpBytes = Number(process.env.BENCH_HTTP_MB || 1024) * 1024 * 1024;
const APP_ID = 'org.lanthorn.bench.files';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-files-bench-'));

function timedMs(command, args) {
  const start = process.hrtime.bigint();
  const r = spawnSync(command, args, { stdio: ['ignore', 'ignore', 'pipe'], shell: false });
  if (r.status !== 0) throw new Error(`${command}: ${r.stderr}`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}
// The same for a client of this process's own server, which must keep serving meanwhile.
function timedAsyncMs(command, args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(command, args, { stdio: 'ignore' });
    child.on('exit', (code) => (code === 0 ? resolve(Number(process.hrtime.bigint() - start) / 1e6)
      : reject(new Error(`${command} exited with ${code}`))));
  });
}
function memory(pid, field) {
  try {
    const m = new RegExp(`${field}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : NaN;
  } catch { return NaN; }
}

// A loopback server: /big streams httpBytes of zeros, POSTs are counted.
const chunk = Buffer.alloc(1 << 20);
const server = http.createServer((req, res) => {
  if (req.method === 'GET') {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': httpBytes });
    let sent = 0;
    const pump = () => {
      while (sent < httpBytes) {
        const n = Math.min(chunk.length, httpBytes - sent);
        sent += n;
        if (!res.write(n === chunk.length ? chunk : chunk.subarray(0, n))) return res.once('drain', pump);
      }
      res.end();
    };
    return pump();
  }
  let received = 0;
  req.on('data', (d) => { received += d.length; });
  req.on('end', () => { res.writeHead(200, { 'Content-Type': 'text/plain' }); res.end(String(received)); });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const serverUrl = `http://127.0.0.1:${server.address().port}`;

// The application, its Documents folder with a 50 MB file and 10,000 entries.
const env = xdgEnv(path.join(work, 'xdg'));
const docs = path.join(env.XDG_DATA_HOME, APP_ID, 'Documents');
fs.mkdirSync(path.join(docs, 'many'), { recursive: true });
const big = path.join(docs, 'big.bin');
fs.writeFileSync(big, Buffer.alloc(50 * 1024 * 1024, 7));
for (let i = 0; i < 10000; i++) fs.writeFileSync(path.join(docs, 'many', `entry-${i}.txt`), '');
const app = stageApp(path.join(here, 'apps', 'files'), path.join(work, 'app'));
const config = path.join(app, 'config.xml');
fs.writeFileSync(config, fs.readFileSync(config, 'utf8').replace('src="bench.html"',
  `src="bench.html?docs=${encodeURIComponent(docs)}&amp;repeats=${repeats}&amp;server=${encodeURIComponent(serverUrl)}` +
  `&amp;httpBytes=${httpBytes}"`));

const page = await new Promise((resolve, reject) => {
  const result = { read_ms: [], fetch_ms: [], list_ms: [], download_ms: NaN, upload_ms: NaN, rssBefore: NaN, rssPeak: NaN, error: null };
  const { child } = startHost(path.join(build, 'lanthorn'), app, env, (line) => {
    if (process.env.BENCH_VERBOSE) console.log(line);
    if (!line.startsWith('BENCH ')) return;
    const text = line.slice(6);
    if (text === 'phase=http') result.rssBefore = memory(child.pid, 'VmRSS');
    if (text === 'phase=http_done') result.rssPeak = memory(child.pid, 'VmHWM');
    for (const m of text.matchAll(/(\w+)=(\S+)/g)) {
      if (m[1] === 'error') result.error = decodeURIComponent(m[2]);
      else if (Array.isArray(result[m[1]])) result[m[1]].push(Number(m[2]));
      else if (m[1] !== 'phase') result[m[1]] = Number(m[2]);
    }
  });
  const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('the host timed out')); }, 900000);
  child.on('exit', () => { clearTimeout(timer); resolve(result); });
});
if (page.error) throw new Error(`the page failed: ${page.error}`);

// References on the same files and server.
const cat = [], ls = [];
for (let r = 0; r < repeats; r++) {
  cat.push(timedMs('sh', ['-c', `cat '${big}' > /dev/null`]));
  ls.push(timedMs('sh', ['-c', `ls -f '${path.join(docs, 'many')}' > /dev/null`]));
}
const curlFile = path.join(work, 'curl.bin');
const curlDown = await timedAsyncMs('curl', ['-s', '-o', curlFile, `${serverUrl}/big`]);
const curlUp = await timedAsyncMs('curl', ['-s', '-o', '/dev/null', '-F', `file=@${curlFile}`, `${serverUrl}/up`]);
server.close();

const catMs = median(cat), lsMs = median(ls);
const readMs = median(page.read_ms), fetchMs = median(page.fetch_ms), listMs = median(page.list_ms);
console.log(`50 MB file into an ArrayBuffer: File service ${fmt(readMs)} ms, app-scheme fetch ${fmt(fetchMs)} ms, ` +
  `cat ${fmt(catMs)} ms; ratios against cat ${fmt(readMs / catMs, 2)} and ${fmt(fetchMs / catMs, 2)} ` +
  `(goal for the app-scheme fetch <= 2); the fetch against the File service read ${fmt(fetchMs / readMs, 2)}`);
console.log(`10,000 entries listed: page API ${fmt(listMs)} ms, ls -f ${fmt(lsMs, 2)} ms, ratio ${fmt(listMs / lsMs, 1)}`);
const mb = httpBytes / (1024 * 1024);
console.log(`${fmt(mb, 0)} MB HTTP download into a file: host ${fmt(page.download_ms)} ms, curl -o ${fmt(curlDown)} ms, ` +
  `ratio ${fmt(page.download_ms / curlDown, 2)}; upload of it: host ${fmt(page.upload_ms)} ms, curl -F ${fmt(curlUp)} ms, ` +
  `ratio ${fmt(page.upload_ms / curlUp, 2)}`);
console.log(`host peak RSS growth over the ${fmt(mb, 0)} MB download and upload: ${fmt(page.rssPeak - page.rssBefore)} MB ` +
  `(the bodies are streamed, not held)`);
console.log(`(medians of ${repeats} runs)`);

fs.rmSync(work, { recursive: true, force: true, maxRetries: 5 });
