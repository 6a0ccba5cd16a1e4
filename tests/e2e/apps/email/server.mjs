// A fake xdg-email on the host's PATH that records its arguments (NUL
// separated), and a loopback server that hands the page what it received:
// the argument vector and each attached file's name, mode and bytes.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const work = fs.realpathSync(process.env.E2E_WORK);
const bin = path.join(work, 'bin');
const record = path.join(work, 'xdg-email.args');
fs.mkdirSync(bin, { recursive: true });
fs.writeFileSync(path.join(bin, 'xdg-email'),
  `#!/bin/sh\nfor a in "$@"; do printf '%s\\0' "$a"; done > '${record}'\n`, { mode: 0o755 });

const server = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
  if (!fs.existsSync(record)) return res.end(JSON.stringify(null));
  const argv = fs.readFileSync(record, 'utf8').split('\0').slice(0, -1);
  // "--utf8", then option and value pairs.
  const attached = [];
  for (let i = 1; i + 1 < argv.length; i += 2) if (argv[i] === '--attach') attached.push(argv[i + 1]);
  const files = attached.map((a) => ({
      name: path.basename(a),
      folderMode: (fs.statSync(path.dirname(a)).mode & 0o777).toString(8),
      base64: fs.readFileSync(a).toString('base64'),
  }));
  const folder = attached.length ? path.dirname(attached[0]) : null;
  const draft = folder && fs.existsSync(path.join(folder, 'draft.eml')) ? fs.readFileSync(path.join(folder, 'draft.eml'), 'utf8') : null;
  res.end(JSON.stringify({ argv, files, draft }));
});
server.listen(0, '127.0.0.1', () => console.log(`READY ${JSON.stringify({ port: server.address().port })}`));
