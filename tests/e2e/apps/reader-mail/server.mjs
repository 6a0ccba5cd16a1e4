// The reader's Mail button clicked as a person would (xdotool), with a fake
// xdg-email on the host's PATH that records its arguments (NUL separated);
// the server hands the page what it received and pictures of the window.
//
//   /click?fromRight=24&y=20   /resize?width=400&height=800   /shot?name=reader-wide   /received
import fs from 'node:fs';
import path from 'node:path';
import { hostWindow as windowTitled, run, serveJson } from '../../harness/window-server.mjs';

const TITLE = 'E2E Reader Mail';
const work = fs.realpathSync(process.env.E2E_WORK);
const bin = path.join(work, 'bin');
const record = path.join(work, 'xdg-email.args');
fs.mkdirSync(bin, { recursive: true });
fs.writeFileSync(path.join(bin, 'xdg-email'),
  `#!/bin/sh\nfor a in "$@"; do printf '%s\\0' "$a"; done > '${record}'\n`, { mode: 0o755 });

// A desktop handler for PDFs in the host's private data folder, so the
// toolbar shows its open-with button too.
const applications = path.join(process.env.XDG_DATA_HOME, 'applications');
fs.mkdirSync(applications, { recursive: true });
fs.writeFileSync(path.join(applications, 'ltn-e2e-pdf-viewer.desktop'),
  '[Desktop Entry]\nType=Application\nName=E2E PDF viewer\nExec=true %f\nMimeType=application/pdf;\n');
fs.writeFileSync(path.join(applications, 'mimeinfo.cache'), '[MIME Cache]\napplication/pdf=ltn-e2e-pdf-viewer.desktop;\n');

const hostWindow = () => windowTitled(TITLE);

function received() {
  if (!fs.existsSync(record)) return null;
  const argv = fs.readFileSync(record, 'utf8').split('\0').slice(0, -1);
  const attached = [];
  for (let i = 1; i + 1 < argv.length; i += 2) if (argv[i] === '--attach') attached.push(argv[i + 1]);
  return { argv, files: attached.map((a) => ({ name: path.basename(a), base64: fs.readFileSync(a).toString('base64') })) };
}

serveJson(TITLE, (url, answer) => {
  if (url.pathname === '/received') return answer(200, received());
  if (url.pathname === '/click') {
    const fromRight = Number(url.searchParams.get('fromRight')), y = Number(url.searchParams.get('y'));
    if (!Number.isInteger(fromRight) || !Number.isInteger(y)) return answer(400, { error: 'bad position' });
    const win = hostWindow();
    const width = Number(/WIDTH=(\d+)/.exec(run('xdotool', ['getwindowgeometry', '--shell', win]))[1]);
    run('xdotool', ['mousemove', '--window', win, '--sync', String(width - fromRight), String(y)]);
    run('xdotool', ['click', '1']);
    return answer(200, { x: width - fromRight, y });
  }
  if (url.pathname === '/resize') {
    const width = Number(url.searchParams.get('width')), height = Number(url.searchParams.get('height'));
    if (!Number.isInteger(width) || !Number.isInteger(height)) return answer(400, { error: 'bad size' });
    run('xdotool', ['windowsize', '--sync', hostWindow(), String(width), String(height)]);
    return answer(200, { width, height });
  }
});
