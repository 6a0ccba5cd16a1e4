// Test server of the web-platform applications: a fake desktop notification
// service on the session bus (what it received, and clicks sent back), a
// download folder named in user-dirs.dirs, files to download (an attachment
// response among them), a foreign page and what that page reported, the
// desktop's dark preference, key presses and a window manager.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const work = process.env.E2E_WORK;
const downloads = path.join(work, 'Downloads here');
fs.mkdirSync(downloads, { recursive: true });
fs.mkdirSync(process.env.XDG_CONFIG_HOME, { recursive: true });
fs.writeFileSync(path.join(process.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
// A file already there, never to be overwritten.
fs.writeFileSync(path.join(downloads, 'existing.txt'), 'kept');

// The desktop's dark preference, read by the host through GSettings' key
// file back end (GSETTINGS_BACKEND=keyfile in the host's environment).
const keyfile = path.join(process.env.XDG_CONFIG_HOME, 'glib-2.0', 'settings', 'keyfile');
function setColorScheme(value) {
  fs.mkdirSync(path.dirname(keyfile), { recursive: true });
  fs.writeFileSync(keyfile, `[org/gnome/desktop/interface]\ncolor-scheme='${value}'\n`);
}
setColorScheme('prefer-dark');

// Applications that go fullscreen need a window manager to grant it.
const setup = fs.existsSync('e2e.json') ? JSON.parse(fs.readFileSync('e2e.json', 'utf8')) : {};
const windowManager = setup.windowManager
  ? spawn('matchbox-window-manager', ['-use_titlebar', 'no'], { stdio: 'ignore' }).on('error', () => {})
  : null;

const records = [];
let serviceReady = false, serviceError = null;
const fake = spawn('/usr/bin/python3', [path.join(here, 'fake-notifications.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
readline.createInterface({ input: fake.stdout }).on('line', (line) => {
  const r = JSON.parse(line);
  if (r.ready) serviceReady = true;
  else if (r.error) serviceError = r.error;
  else records.push(r);
});
const reports = [];

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  const json = (value) => {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*', 'Cross-Origin-Resource-Policy': 'cross-origin' });
    res.end(JSON.stringify(value));
  };
  switch (url.pathname) {
  case '/notifications': return json({ ready: serviceReady, error: serviceError, records });
  case '/click':
  case '/close':
    fake.stdin.write(`${url.pathname.slice(1)} ${Number(url.searchParams.get('id'))}\n`);
    return json({ ok: true });
  case '/downloads': {
    const files = {};
    for (const name of fs.readdirSync(downloads)) files[name] = fs.readFileSync(path.join(downloads, name)).toString('base64');
    return json({ folder: downloads, files });
  }
  case '/attachment':
    res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Disposition': 'attachment; filename="report.txt"' });
    return res.end('attachment bytes\n');
  case '/foreign.html':
    res.writeHead(200, { 'Content-Type': 'text/html' });
    return res.end(`<!doctype html><script>
      var sab = typeof SharedArrayBuffer;
      fetch('/report?' + new URLSearchParams({ sab: sab, isolated: String(self.crossOriginIsolated) }))
        .then(function () { location.href = ${JSON.stringify(url.searchParams.get('back') || '')}; });
    </script>`);
  case '/report':
    reports.push(Object.fromEntries(url.searchParams));
    return json({ ok: true });
  case '/reports': return json(reports);
  case '/datafolders': {
    // Folders below the application's data folder, relative to it.
    const root = path.join(process.env.XDG_DATA_HOME, url.searchParams.get('id'));
    const found = [];
    (function walk(dir) {
      for (const e of fs.existsSync(dir) ? fs.readdirSync(dir, { withFileTypes: true }) : []) {
        if (!e.isDirectory()) continue;
        found.push(path.relative(root, path.join(dir, e.name)));
        walk(path.join(dir, e.name));
      }
    })(root);
    return json(found);
  }
  case '/colorscheme':
    setColorScheme(url.searchParams.get('value'));
    return json({ ok: true });
  case '/rightclick': {
    // At a point of the screen; the window sits at its top left corner.
    const out = spawnSync('xdotool', ['mousemove', url.searchParams.get('x'), url.searchParams.get('y'), 'click', '3'], { encoding: 'utf8' });
    return json({ ok: out.status === 0, error: out.stderr });
  }
  case '/key': {
    // A real key press through the X server (XTEST), as a user's.
    const out = spawnSync('xdotool', ['key', url.searchParams.get('name')], { encoding: 'utf8' });
    return json({ ok: out.status === 0, error: out.stderr });
  }
  case '/pdftext': {
    const file = url.searchParams.get('path');
    if (!fs.existsSync(file)) return json({ text: null });
    const out = spawnSync('pdftotext', [file, '-'], { encoding: 'utf8' });
    return json({ text: out.status === 0 ? out.stdout : null });
  }
  default:
    res.writeHead(404);
    return res.end();
  }
});
server.listen(0, '127.0.0.1', () => {
  console.log(`READY ${JSON.stringify({ port: server.address().port })}`);
});
process.on('SIGTERM', () => {
  fake.kill('SIGTERM');
  if (windowManager) windowManager.kill('SIGTERM');
  process.exit(0);
});
