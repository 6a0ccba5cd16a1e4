// The request handler shared by the HTTP suites' loopback servers (plain and
// TLS). Every route answers from the request alone, so one handler serves
// any number of servers:
//   /echo           what arrived: method, path, query, headers, body (Base64),
//                   the client certificate's subject CN (or null)
//   /bytes?n=N      N bytes counting 0..255 as application/octet-stream
//   /latin1         "café" encoded as ISO-8859-1
//   /json           a small JSON document
//   /status?code=C&body=B
//   /slow?ms=N      answers after N ms (never without ms)
//   /redirect?to=U&code=C
//   /headers        repeated and mixed-case header names
//   /seen?path=P    how many requests for path P arrived so far
import http from 'node:http';
import https from 'node:https';

const seen = new Map();
const blocks = new Map();

// N bytes counting 0..255, kept for the next request of the same size.
function counting(n) {
  if (!blocks.has(n)) {
    const b = Buffer.alloc(n);
    for (let i = 0; i < n; i++) b[i] = i & 255;
    blocks.set(n, b);
  }
  return blocks.get(n);
}

function send(res, status, type, body, extra = {}) {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body), ...extra });
  res.end(body);
}

function clientSubject(req) {
  const socket = req.socket;
  if (typeof socket.getPeerCertificate !== 'function') return null;
  const cert = socket.getPeerCertificate();
  return cert && cert.subject ? cert.subject.CN : null;
}

export function handle(req, res) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://loopback');
    const q = url.searchParams;
    seen.set(url.pathname, (seen.get(url.pathname) || 0) + 1);
    switch (url.pathname) {
      case '/echo':
        return send(res, 200, 'application/json', JSON.stringify({
          method: req.method,
          path: url.pathname,
          query: url.search,
          headers: req.headers,
          body: Buffer.concat(chunks).toString('base64'),
          clientCertificate: clientSubject(req),
        }));
      case '/bytes':
        return send(res, 200, 'application/octet-stream', counting(Number(q.get('n') || 256)));
      case '/latin1':
        return send(res, 200, 'text/plain; charset=iso-8859-1', Buffer.from([0x63, 0x61, 0x66, 0xe9]));
      case '/json':
        return send(res, 200, 'application/json; charset=utf-8', JSON.stringify({ hello: 'wörld', n: [1, 2] }));
      case '/status':
        return send(res, Number(q.get('code') || 500), 'text/plain', q.get('body') || '');
      case '/slow': {
        if (!q.has('ms')) return undefined;  // held until the client goes away
        const timer = setTimeout(() => send(res, 200, 'text/plain', 'late'), Number(q.get('ms')));
        res.on('close', () => clearTimeout(timer));
        return undefined;
      }
      case '/redirect':
        return send(res, Number(q.get('code') || 302), 'text/plain', 'moved', { Location: q.get('to') });
      case '/headers':
        res.setHeader('X-Multi', ['one', 'two']);
        res.setHeader('X-Mixed-Case', 'Value');
        res.setHeader('Set-Cookie', 'k=v; Path=/');
        return send(res, 200, 'text/plain', 'headers');
      case '/seen':
        return send(res, 200, 'application/json', JSON.stringify({ count: seen.get(q.get('path')) || 0 }));
      default:
        return send(res, 404, 'text/plain', 'no such route');
    }
  });
}

function listen(server) {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

export async function startHttp() {
  const server = await listen(http.createServer(handle));
  return { server, url: `http://127.0.0.1:${server.address().port}` };
}

// `tls`: { key, cert, ca?, requestCert?, rejectUnauthorized? }
export async function startHttps(tls) {
  const server = await listen(https.createServer({ rejectUnauthorized: false, ...tls }, handle));
  return { server, url: `https://127.0.0.1:${server.address().port}` };
}

// A port nothing listens on (bound, then released).
export async function closedPort() {
  const server = await listen(http.createServer());
  const port = server.address().port;
  await new Promise((r) => server.close(r));
  return port;
}

