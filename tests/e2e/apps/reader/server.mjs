// Drives the reader as a person at the keyboard would: real key presses into
// the host's window (xdotool), pictures of the screen (ImageMagick), and the
// reader's state file read back as another program sees it (plistutil).
//
//   /keys?k=Right,Right,ctrl+2   /shot?name=reader-single   /state?stem=sample
import fs from 'node:fs';
import path from 'node:path';
import { hostWindow as windowTitled, run, serveJson } from '../../harness/window-server.mjs';

const TITLE = 'E2E Reader';
const work = fs.realpathSync(process.env.E2E_WORK);
const KEY = /^(ctrl\+)?([A-Za-z0-9]|Right|Left|Up|Down|Page_Up|Page_Down|Home|End|space|Escape|plus|minus)$/;

const hostWindow = () => windowTitled(TITLE);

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

serveJson(TITLE, (url, answer) => {
  if (url.pathname === '/keys') {
    const keys = (url.searchParams.get('k') || '').split(',').filter(Boolean);
    if (!keys.every((k) => KEY.test(k))) return answer(400, { error: 'unknown key' });
    const win = hostWindow();
    run('xdotool', ['windowfocus', '--sync', win]);
    for (const k of keys) run('xdotool', ['key', '--clearmodifiers', '--delay', '60', k]);
    return answer(200, { ok: true });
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
});
