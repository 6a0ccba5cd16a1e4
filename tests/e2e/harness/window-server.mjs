// What the e2e servers that drive the host's window share: running a tool,
// finding the window by its title, a picture of it, and a JSON server that
// prints READY with its port (and where pictures go) once it listens.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export const shots = process.env.LTN_E2E_SHOTS || process.env.E2E_OUTPUT;

export function run(cmd, args) {
  return execFileSync(cmd, args, { encoding: 'utf8', timeout: 20000 });
}

// The newest window whose title is exactly `title`.
export function hostWindow(title) {
  const ids = run('xdotool', ['search', '--name', `^${title}$`]).trim().split('\n').filter(Boolean);
  if (!ids.length) throw new Error('no host window');
  return ids[ids.length - 1];
}

// `handle(url, answer)` answers a request or returns undefined for a 404;
// /shot?name=N writes a picture of the window titled `title` as N.png.
export function serveJson(title, handle) {
  http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const answer = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      res.end(JSON.stringify(body));
      return true;
    };
    try {
      if (url.pathname === '/shot') {
        const name = url.searchParams.get('name') || '';
        if (!/^[a-z0-9-]+$/.test(name)) return answer(400, { error: 'bad name' });
        fs.mkdirSync(shots, { recursive: true });
        const file = path.join(shots, name + '.png');
        run('import', ['-window', hostWindow(title), file]);
        return answer(200, { file });
      }
      if (handle(url, answer) === undefined) answer(404, { error: 'unknown request' });
    } catch (e) {
      answer(500, { error: String(e.stderr || e.message) });
    }
  }).listen(0, '127.0.0.1', function () {
    console.log('READY ' + JSON.stringify({ port: this.address().port, shots }));
  });
}
