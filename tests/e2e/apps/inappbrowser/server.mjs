// Pages for the in-app browser, and what each path saw of cookies:
//   /page?title=T        a small page
//   /redirect            302 to /page?title=redirected
//   /missing             404 with a page
//   /frame               a page holding an iframe of /page?title=inner
//   /form                a page that posts a form to /page?title=posted at once
//   /messages            posts '{"a":1}', plain text and a forged answer to lanthorn_iab
//   /attack              tries the host's bridge and its files; reports what it reached
//   /style.css /script.js
//   /set-cookie          sets iab=shared (kept 10 minutes) and visit=1 (for the session)
//   /cookies             a page; /host-cookies the Cookie header as JSON, for credentialed CORS
//   /seen?path=P         {count, cookie} of the requests for P (CORS open)
import http from 'node:http';
import { closedPort } from '../../network/routes.mjs';

const seen = new Map();

function page(title, body = '') {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body><h1>${title}</h1>${body}</body></html>`;
}

function send(res, status, type, body, extra = {}) {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body), 'Access-Control-Allow-Origin': '*', ...extra });
  res.end(body);
}

const server = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    const url = new URL(req.url, 'http://loopback');
    const q = url.searchParams;
    const entry = seen.get(url.pathname) || { count: 0, cookie: null, method: null };
    seen.set(url.pathname, { count: entry.count + 1, cookie: req.headers.cookie || null, method: req.method });
    const html = (body) => send(res, 200, 'text/html; charset=utf-8', body);
    switch (url.pathname) {
      case '/page': return html(page(q.get('title') || 'page'));
      case '/redirect': return send(res, 302, 'text/plain', 'moved', { Location: '/page?title=redirected' });
      case '/missing': return send(res, 404, 'text/html', page('not here'));
      case '/frame': return html(page('framed', '<iframe name="inner" src="/page?title=inner"></iframe><iframe src="about:blank"></iframe><iframe srcdoc="<p>inline"></iframe><a id="l" href="/page?title=top">top</a>'));
      case '/form':
        return html(page('form', '<form method="post" action="/page?title=posted"><input name="a" value="1"></form>' +
          '<script>addEventListener("load", function () { document.forms[0].submit(); });</script>'));
      case '/messages':
        return html(page('messages', `<script>
          var h = window.webkit.messageHandlers.lanthorn_iab;
          h.postMessage({ id: 'InAppBrowser1', d: '[666]' });
          h.postMessage('not json');
          h.postMessage('{"a":1}');
        </script>`));
      case '/attack':
        return html(page('attack', `<script>
          var found = { bridge: !!(window.webkit.messageHandlers.lanthorn), handler: typeof window.webkit.messageHandlers.lanthorn_iab };
          try { window.webkit.messageHandlers.lanthorn.postMessage(['Attack1', 'NativeStorage', 'putString', ['attack', 'written']]); found.posted = true; } catch (e) { found.posted = String(e); }
          Promise.all(['app://localhost/index.html', 'app://localhost/_app_file_/etc/hostname'].map(function (u) {
            return fetch(u).then(function () { return 'read'; }, function () { return 'refused'; });
          })).then(function (reads) {
            found.reads = reads;
            window.webkit.messageHandlers.lanthorn_iab.postMessage(JSON.stringify(found));
          });
        </script>`));
      case '/style.css': return send(res, 200, 'text/css', 'h1 { color: rgb(1, 2, 3); }');
      case '/script.js': return send(res, 200, 'application/javascript', 'window.loadedScript = 42;');
      case '/set-cookie':
        return send(res, 200, 'text/html', page('cookie set'), { 'Set-Cookie': ['iab=shared; Path=/; Max-Age=600', 'visit=1; Path=/'] });
      case '/host-cookies':
        // For the host page's own fetch with credentials.
        res.setHeader('Access-Control-Allow-Credentials', 'true');
        return send(res, 200, 'application/json', JSON.stringify({ cookie: req.headers.cookie || null }),
          { 'Access-Control-Allow-Origin': req.headers.origin || '*' });
      case '/cookies': return html(page('cookies'));
      case '/seen': return send(res, 200, 'application/json', JSON.stringify(seen.get(q.get('path')) || { count: 0, cookie: null }));
      default: return send(res, 404, 'text/plain', 'no such route');
    }
  });
});

server.listen(0, '127.0.0.1', async () => {
  const port = server.address().port;
  console.log('READY ' + JSON.stringify({ base: `http://127.0.0.1:${port}`, port, closedPort: await closedPort() }));
});
