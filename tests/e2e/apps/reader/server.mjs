// Drives the reader as a person at the keyboard would: real key presses into
// the host's window (xdotool), pictures of the screen (ImageMagick), and the
// reader's state file read back as another program sees it (plistutil).
//
//   /keys?k=Right,Right,ctrl+2   /shot?name=reader-single   /state?stem=sample
//   /clickPage?x=152&y=648 (points on the page shown alone)
//   /make?kind=long|huge (a 400-page PDF, or a header and a sparse GiB of zeros)
//   /cut?kind=long (what the File service does for a 1-byte write at 0 with truncation)
import fs from 'node:fs';
import path from 'node:path';
import { hostWindow as windowTitled, run, serveJson } from '../../harness/window-server.mjs';

const TITLE = 'E2E Reader';
const work = fs.realpathSync(process.env.E2E_WORK);
const KEY = /^(ctrl\+)?([A-Za-z0-9]|Right|Left|Up|Down|Page_Up|Page_Down|Home|End|space|Escape|plus|minus)$/;

const hostWindow = () => windowTitled(TITLE);

// `n` pages, each with its number on it, and a correct cross-reference table.
function plainPdf(n) {
  const bodies = ['<< /Type /Catalog /Pages 2 0 R >>', null, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids = [];
  for (let i = 1; i <= n; i++) {
    const text = `BT /F1 48 Tf 100 600 Td (Page ${i}) Tj ET`;
    bodies.push(`<< /Length ${text.length} >>\nstream\n${text}\nendstream`);
    bodies.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${bodies.length} 0 R >>`);
    kids.push(`${bodies.length} 0 R`);
  }
  bodies[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${n} >>`;
  let out = '%PDF-1.4\n';
  const offsets = bodies.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${bodies.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
  return out + `trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

const made = { long: path.join(work, 'long.pdf'), huge: path.join(work, 'huge.pdf') };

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
  if (url.pathname === '/make' || url.pathname === '/cut') {
    const kind = url.searchParams.get('kind');
    if (!made[kind]) return answer(400, { error: 'unknown kind' });
    if (url.pathname === '/cut') fs.writeFileSync(made[kind], 'x');
    else if (kind === 'long') fs.writeFileSync(made[kind], plainPdf(400));
    else {
      fs.writeFileSync(made[kind], '%PDF-1.7\n');
      fs.truncateSync(made[kind], 2 ** 30);
    }
    return answer(200, { path: made[kind], size: fs.statSync(made[kind]).size });
  }
  if (url.pathname === '/clickPage') {
    // A click on a point of the one page on screen (points from its top-left
    // corner), placed as the reader fits a page: 8-point margins, centred.
    const x = Number(url.searchParams.get('x')), y = Number(url.searchParams.get('y'));
    const pw = Number(url.searchParams.get('w') || 612), ph = Number(url.searchParams.get('h') || 792);
    if (![x, y, pw, ph].every(Number.isFinite)) return answer(400, { error: 'bad position' });
    const win = hostWindow();
    const geometry = run('xdotool', ['getwindowgeometry', '--shell', win]);
    const width = Number(/WIDTH=(\d+)/.exec(geometry)[1]), height = Number(/HEIGHT=(\d+)/.exec(geometry)[1]);
    const scale = Math.min((width - 16) / pw, (height - 16) / ph);
    const at = [Math.round(8 + (width - 16 - pw * scale) / 2 + x * scale), Math.round(8 + (height - 16 - ph * scale) / 2 + y * scale)];
    run('xdotool', ['mousemove', '--window', win, '--sync', String(at[0]), String(at[1])]);
    run('xdotool', ['click', '1']);
    return answer(200, { x: at[0], y: at[1] });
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
