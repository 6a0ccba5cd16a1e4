// A loopback server that lets an end-to-end page look at the files its host
// wrote, as another process sees them: whether a file exists, and rows read
// from an SQLite file with the sqlite3 program. Only files below the run's
// folder (E2E_WORK) are reachable.
//
//   import { startInspectServer } from '../../storage/inspect-server.mjs';
//   startInspectServer({ extra: 'facts for the page' });
//
// The page reads {port, work, dataHome, configHome, ...extra} with
// e2e.server(), then asks http://127.0.0.1:<port>/stat?path=<abs> or
// /query?db=<abs>&sql=<text> (answers JSON).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

function inside(work, file) {
  const rel = path.relative(work, path.resolve(file));
  return rel !== '' && !rel.startsWith('..') && !path.isAbsolute(rel);
}

export function startInspectServer(extra = {}) {
  const work = fs.realpathSync(process.env.E2E_WORK);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const answer = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      res.end(JSON.stringify(body));
    };
    const file = url.searchParams.get('path') || url.searchParams.get('db') || '';
    if (!inside(work, file)) return answer(403, { error: 'outside the run folder' });
    if (url.pathname === '/stat') {
      let st = null;
      try { st = fs.lstatSync(file); } catch { /* absent */ }
      return answer(200, { exists: !!st, size: st ? st.size : 0 });
    }
    if (url.pathname === '/query') {
      if (!fs.existsSync(file)) return answer(404, { error: 'no such file' });
      try {
        const out = execFileSync('sqlite3', ['-readonly', '-json', file, url.searchParams.get('sql') || ''],
          { encoding: 'utf8', timeout: 15000 });
        return answer(200, { rows: out.trim() ? JSON.parse(out) : [] });
      } catch (e) {
        return answer(500, { error: String(e.stderr || e.message) });
      }
    }
    return answer(404, { error: 'unknown request' });
  });
  server.listen(0, '127.0.0.1', () => {
    console.log('READY ' + JSON.stringify({
      port: server.address().port,
      work,
      dataHome: process.env.XDG_DATA_HOME,
      configHome: process.env.XDG_CONFIG_HOME,
      ...extra,
    }));
  });
  return server;
}
