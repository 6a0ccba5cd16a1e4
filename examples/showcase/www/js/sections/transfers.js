// The file transfer section of the showcase: a download into the
// application's Documents folder with its progress, abort, and the entry it
// answers with. Nothing is fetched until the user asks.
(function () {
  'use strict';

  var REASONS = {
    1: 'the file could not be written, or the server answered 404',
    2: 'the URL or the target was refused',
    3: 'the connection failed, or the server answered an error status',
    4: 'aborted',
    5: 'not modified',
  };

  function bytes(n) {
    if (n < 1024) return n + ' B';
    if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KiB';
    return (n / (1024 * 1024)).toFixed(1) + ' MiB';
  }

  showcase.section('transfers', 'File transfer', function (card) {
    var el = showcase.el;
    var url = el('input', { type: 'url', value: 'https://example.org/', 'aria-label': 'URL to download', spellcheck: 'false' });
    var start = el('button', { text: 'Download' });
    var stop = el('button', { text: 'Abort' });
    var meter = el('progress', { max: '1', value: '0', 'aria-label': 'Progress' });
    meter.style.width = '100%';
    var status = el('dd', { class: 'pending', text: 'idle' });
    var output = el('pre', {
      class: 'output',
      text: 'The body streams into a temporary file and takes the place of Documents/showcase/download.bin ' +
        'only when it is complete; an aborted or failed download keeps the earlier file.',
    });
    card.appendChild(el('p', {
      text: 'Downloads and uploads run in the host with progress and abort, into and from the application\u2019s own folders.',
    }));
    card.appendChild(el('div', { class: 'row' }, [url]));
    card.appendChild(el('div', { class: 'row' }, [start, stop]));
    card.appendChild(meter);
    card.appendChild(el('dl', {}, [el('dt', { text: 'Result' }), status]));
    card.appendChild(output);

    var pending = null;
    function setBusy(busy) {
      start.disabled = busy;
      stop.disabled = !busy;
      start.style.opacity = busy ? '0.5' : '';
      stop.style.opacity = busy ? '' : '0.5';
    }
    setBusy(false);

    start.addEventListener('click', function () {
      var began = performance.now();
      setBusy(true);
      meter.removeAttribute('value');  // indeterminate until a length is known
      showcase.setStatus(status, 'downloading\u2026', 'pending');
      var target = 'ltnfile://localhost/persistent/showcase/download.bin';
      pending = lanthorn.fileTransfer.download(url.value.trim(), target, {
        onprogress: function (p) {
          if (p.lengthComputable && p.total > 0) meter.value = p.loaded / p.total;
          showcase.setStatus(status, bytes(p.loaded) + (p.lengthComputable ? ' of ' + bytes(p.total) : ''), 'pending');
        },
      });
      pending.then(function (entry) {
        meter.value = 1;
        var ms = Math.round(performance.now() - began);
        showcase.setStatus(status, 'done in ' + ms + ' ms', 'ok');
        return lanthorn.file.metadata(entry).then(function (meta) {
          showcase.show(output, [entry.fullPath + ' (' + entry.filesystemName + ')', bytes(meta.size) + ', ' + meta.type,
            entry.nativeURL].join('\n'));
        });
      }, function (e) {
        meter.value = 0;
        var code = e && e.code;
        showcase.setStatus(status, code === 4 ? 'aborted' : 'failed', 'bad');
        var lines = ['code ' + code + (REASONS[code] ? ' (' + REASONS[code] + ')' : '')];
        if (e && e.http_status) lines.push('HTTP status ' + e.http_status);
        if (e && e.body) lines.push('', String(e.body).slice(0, 400));
        showcase.show(output, lines.join('\n'));
      }).then(function () {
        pending = null;
        setBusy(false);
      });
    });

    stop.addEventListener('click', function () {
      if (pending) pending.abort();
    });
  });
})();
