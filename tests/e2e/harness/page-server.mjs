// A loopback server for applications that only need a web page to show:
//   /page?QUERY   a page with a heading and QUERY as its text
import http from 'node:http';

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://loopback');
  const text = decodeURIComponent(url.search.slice(1)).replace(/[<>&]/g, '');
  const body = '<!doctype html><html><head><meta charset="utf-8"><title>Page</title></head>' +
    `<body style="font:24px sans-serif;background:#eef"><h1>In-app browser</h1><p>${text}</p></body></html>`;
  res.writeHead(url.pathname === '/page' ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
});
server.listen(0, '127.0.0.1', () => {
  const port = server.address().port;
  console.log('READY ' + JSON.stringify({ base: `http://127.0.0.1:${port}`, port }));
});
