// The shared HTTP routes plus what transfers need: a body that stops half
// way (/drip?n=N sends 64 KiB of N, then holds), and /stat?path=P so the page
// sees which files the host wrote (only below the run's folder).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { handle } from '../../network/routes.mjs';

const work = fs.realpathSync(process.env.E2E_WORK);

function inside(file) {
  const rel = path.relative(work, path.resolve(file));
  return rel !== '' && !rel.startsWith('..') && !path.isAbsolute(rel);
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://loopback');
  if (url.pathname === '/drip') {
    const n = Number(url.searchParams.get('n') || 1 << 20);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': n });
    res.write(Buffer.alloc(Math.min(n - 1, 64 * 1024), 0x61));
    return;  // the rest never comes
  }
  if (url.pathname === '/stat') {
    const file = url.searchParams.get('path') || '';
    let st = null;
    if (inside(file)) {
      try { st = fs.lstatSync(file); } catch { /* absent */ }
    }
    res.writeHead(inside(file) ? 200 : 403, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
    res.end(JSON.stringify({ exists: !!st, size: st ? st.size : 0, content: st && st.size < 4096 ? fs.readFileSync(file, 'latin1') : null }));
    return;
  }
  handle(req, res);
});
server.listen(0, '127.0.0.1', () => {
  const documents = path.join(fs.realpathSync(process.env.XDG_DATA_HOME), 'org.lanthorn.e2e.filetransfer', 'Documents');
  console.log('READY ' + JSON.stringify({ base: `http://127.0.0.1:${server.address().port}`, documents }));
});
