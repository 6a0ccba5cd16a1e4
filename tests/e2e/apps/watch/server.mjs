// Changes the staged application's files when the page asks, as an editor
// would: /write?path=fresh/note.txt&text=... below www/, /config rewrites
// config.xml with a comment added.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const app = path.join(fs.realpathSync(process.env.E2E_WORK), 'app');
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const answer = (status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
    res.end(JSON.stringify(body));
  };
  if (url.pathname === '/write') {
    const rel = url.searchParams.get('path') || '';
    if (!/^[a-z]+(\/[a-z]+)?\.txt$/.test(rel)) return answer(400, { error: 'bad path' });
    const file = path.join(app, 'www', rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, url.searchParams.get('text') || '');
    return answer(200, { written: rel });
  }
  if (url.pathname === '/config') {
    const file = path.join(app, 'config.xml');
    fs.writeFileSync(file, fs.readFileSync(file, 'utf8') + '<!-- edited -->\n');
    return answer(200, { written: 'config.xml' });
  }
  answer(404, { error: 'unknown' });
});
server.listen(0, '127.0.0.1', () => console.log(`READY ${JSON.stringify({ port: server.address().port })}`));
