// The HTTP section of the showcase: a request made by the host (outside the
// page's cross-origin rules) to a URL the user types. Nothing is sent until
// the user asks, so the section renders the same without a network.
(function () {
  'use strict';

  var EXCERPT_CHARS = 600;
  var SHOWN_HEADERS = 12;
  var FAILURES = {
    '-1': 'could not connect or the connection broke',
    '-2': 'the server\u2019s certificate was refused',
    '-3': 'host not found',
    '-4': 'timed out',
    '-5': 'only http and https URLs are fetched',
    '-6': 'offline',
    '-8': 'aborted',
  };

  function describeFailure(e) {
    if (!e || typeof e !== 'object') return String(e);
    if (e instanceof Error) return e.message;
    var why = FAILURES[String(e.status)];
    var line = 'status ' + e.status + (why ? ' (' + why + ')' : '');
    return e.error ? line + '\n\n' + excerpt(e.error) : line;
  }

  function headerLines(headers) {
    var names = Object.keys(headers || {}).sort();
    var lines = names.slice(0, SHOWN_HEADERS).map(function (n) { return n + ': ' + headers[n]; });
    if (names.length > SHOWN_HEADERS) lines.push('\u2026 ' + (names.length - SHOWN_HEADERS) + ' more');
    return lines.join('\n');
  }

  function excerpt(text) {
    if (typeof text !== 'string') return '';
    if (text.length <= EXCERPT_CHARS) return text;
    return text.slice(0, EXCERPT_CHARS) + '\n\u2026 (' + text.length + ' characters)';
  }

  showcase.section('http', 'HTTP', function (card) {
    var el = showcase.el;
    var url = el('input', { type: 'url', value: 'https://example.org/', 'aria-label': 'URL', spellcheck: 'false' });
    var method = el('select', { 'aria-label': 'Method' }, ['GET', 'HEAD'].map(function (m) {
      return el('option', { value: m.toLowerCase(), text: m });
    }));
    method.style.width = 'auto';
    var send = el('button', { text: 'Send' });
    var abort = el('button', { text: 'Abort' });
    var status = el('dd', { class: 'pending', text: 'idle' });
    var output = el('pre', {
      class: 'output',
      text: 'Nothing is sent until you press Send. Status, headers and the start of the body appear here.',
    });

    card.appendChild(el('p', {
      text: 'A request made by the host, outside the page\u2019s cross-origin rules, ' +
        'with the host\u2019s own TLS checks.',
    }));
    card.appendChild(el('div', { class: 'row' }, [method, url]));
    card.appendChild(el('div', { class: 'row' }, [send, abort]));
    card.appendChild(el('dl', {}, [el('dt', { text: 'Result' }), status]));
    card.appendChild(output);

    var pending = null;

    // The shared style sheet has no disabled look, so it is set here.
    function setBusy(busy) {
      send.disabled = busy;
      abort.disabled = !busy;
      send.style.opacity = busy ? '0.5' : '';
      abort.style.opacity = busy ? '' : '0.5';
    }
    setBusy(false);

    function finish() {
      pending = null;
      setBusy(false);
    }

    send.addEventListener('click', function () {
      var target = url.value.trim();
      var started = performance.now();
      setBusy(true);
      showcase.setStatus(status, 'sending\u2026', 'pending');
      output.textContent = '';
      pending = lanthorn.http[method.value](target, { timeout: 15 });
      pending.then(function (r) {
        var ms = Math.round(performance.now() - started);
        showcase.setStatus(status, r.status + ' in ' + ms + ' ms', 'ok');
        var parts = [r.url, '', headerLines(r.headers)];
        if ('data' in r) parts.push('', excerpt(r.data));
        showcase.show(output, parts.join('\n'));
      }, function (e) {
        showcase.setStatus(status, e && e.status === -8 ? 'aborted' : 'failed', 'bad');
        var parts = [describeFailure(e)];
        if (e && e.headers) parts.push('', headerLines(e.headers));
        showcase.show(output, parts.join('\n'));
      }).then(finish);
    });

    abort.addEventListener('click', function () {
      if (pending) pending.abort();
    });

    url.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' && !send.disabled) send.click();
    });
  });
})();
