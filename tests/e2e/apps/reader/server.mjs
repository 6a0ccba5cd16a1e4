// Drives the reader as a person at the keyboard would: real key presses into
// the host's window (xdotool), pictures of the screen (ImageMagick), and the
// reader's state file read back as another program sees it (plistutil).
//
//   /keys?k=Right,Right,ctrl+2   /shot?name=reader-single   /state?stem=sample
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const shots = process.env.LTN_E2E_SHOTS || process.env.E2E_OUTPUT;
const work = fs.realpathSync(process.env.E2E_WORK);
const KEY = /^(ctrl\+)?([A-Za-z0-9]|Right|Left|Up|Down|Page_Up|Page_Down|Home|End|space|Escape|plus|minus)$/;

function run(cmd, args) {
  return execFileSync(cmd, args, { encoding: 'utf8', timeout: 20000 });
}

function hostWindow() {
  const ids = run('xdotool', ['search', '--name', '^E2E Reader$']).trim().split('\n').filter(Boolean);
  if (!ids.length) throw new Error('no host window');
  return ids[ids.length - 1];
}

function findStateFile(stem) {
  const found = [];
  (function walk(dir) {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (path.basename(dir) === 'Reader Metadata' && e.name.startsWith(stem + '-') && e.name.endsWith('.plist')) found.push(p);
    }
  })(work);
  return found[0];
}

http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const answer = (status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
    res.end(JSON.stringify(body));
  };
  try {
    if (url.pathname === '/keys') {
      const keys = (url.searchParams.get('k') || '').split(',').filter(Boolean);
      if (!keys.every((k) => KEY.test(k))) return answer(400, { error: 'unknown key' });
      const win = hostWindow();
      run('xdotool', ['windowfocus', '--sync', win]);
      for (const k of keys) run('xdotool', ['key', '--clearmodifiers', '--delay', '60', k]);
      return answer(200, { ok: true });
    }
    if (url.pathname === '/shot') {
      const name = url.searchParams.get('name') || '';
      if (!/^[a-z0-9-]+$/.test(name)) return answer(400, { error: 'bad name' });
      fs.mkdirSync(shots, { recursive: true });
      const file = path.join(shots, name + '.png');
      run('import', ['-window', hostWindow(), file]);
      return answer(200, { file });
    }
    if (url.pathname === '/state') {
      const file = findStateFile(url.searchParams.get('stem') || '');
      if (!file) return answer(404, { error: 'no state file' });
      const xml = run('plistutil', ['-i', file, '-o', '-']);
      const integer = (key) => {
        const m = new RegExp('<key>' + key + '</key>\\s*<integer>(\\d+)</integer>').exec(xml);
        return m ? Number(m[1]) : null;
      };
      return answer(200, { file, pageNumber: integer('PageNumber'), pageCount: integer('PageCount'),
        keyedArchive: xml.includes('NSKeyedArchiver') && xml.includes('ReaderDocument') });
    }
    return answer(404, { error: 'unknown request' });
  } catch (e) {
    return answer(500, { error: String(e.stderr || e.message) });
  }
}).listen(0, '127.0.0.1', function () {
  console.log('READY ' + JSON.stringify({ port: this.address().port, shots }));
});
