// The files section of the showcase: a note and a picture kept in the
// persistent file system (the application's Documents folder). The note is
// read back through the bridge; the picture, like any large file, is loaded
// by the web view itself through its app-scheme URL.
(function () {
  'use strict';

  var FOLDER = 'showcase';

  function size(n) {
    if (n < 1024) return n + ' B';
    if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KiB';
    if (n < 1024 * 1024 * 1024) return (n / 1024 / 1024).toFixed(1) + ' MiB';
    return (n / 1024 / 1024 / 1024).toFixed(1) + ' GiB';
  }

  // A small picture drawn here and stored as a PNG file.
  function drawPicture() {
    var canvas = document.createElement('canvas');
    canvas.width = canvas.height = 96;
    var g = canvas.getContext('2d');
    var glow = g.createRadialGradient(48, 52, 4, 48, 52, 44);
    glow.addColorStop(0, '#fde68a');
    glow.addColorStop(0.5, '#f59e0b');
    glow.addColorStop(1, '#7c2d12');
    g.fillStyle = glow;
    g.fillRect(0, 0, 96, 96);
    g.fillStyle = '#fff7ed';
    g.font = 'bold 13px sans-serif';
    g.textAlign = 'center';
    g.fillText(new Date().toLocaleTimeString(), 48, 90);
    return new Promise(function (resolve) { canvas.toBlob(resolve, 'image/png'); });
  }

  showcase.section('files', 'Files', function (card) {
    var el = showcase.el;
    var file = lanthorn.file;
    var input = el('input', { type: 'text', placeholder: 'A note to write to note.txt', 'aria-label': 'Note' });
    var save = el('button', { text: 'Write' });
    var remove = el('button', { text: 'Delete' });
    var status = el('dd', { class: 'pending', text: 'opening the persistent file system\u2026' });
    var where = el('dd', { class: 'pending', text: '\u2026' });
    var free = el('dd', { class: 'pending', text: '\u2026' });
    var note = el('dd', { class: 'pending', text: '\u2026' });
    var listing = el('pre', { class: 'output', text: '' });
    var picture = el('img', { alt: 'A picture read from a file', width: '96', height: '96' });
    var redraw = el('button', { text: 'Draw again' });
    picture.style.borderRadius = '8px';
    picture.style.display = 'block';

    card.appendChild(el('p', {
      text: 'Small reads go through the bridge; large files are loaded by the web view from ' +
        'lanthorn.file.urlFor(entry), like any other URL.',
    }));
    card.appendChild(el('div', { class: 'row' }, [input, save, remove]));
    card.appendChild(el('dl', {}, [
      el('dt', { text: 'Folder' }), where, el('dt', { text: 'Free space' }), free,
      el('dt', { text: 'note.txt' }), note, el('dt', { text: 'Status' }), status,
    ]));
    card.appendChild(listing);
    card.appendChild(el('div', { class: 'row' }, [picture, redraw]));

    var dir = null;
    function fail(node) {
      return function (e) { showcase.setStatus(node, (e.name ? e.name + ': ' : '') + (e.message || e), 'bad'); };
    }

    function refresh(done) {
      return file.list(dir).then(function (entries) {
        return Promise.all(entries.map(function (entry) {
          return entry.isFile ? file.metadata(entry).then(function (m) { return m.size; }) : null;
        })).then(function (sizes) {
          listing.textContent = entries.length
            ? entries.map(function (entry, i) {
              return entry.fullPath + (entry.isDirectory ? '' : '  ' + size(sizes[i]));
            }).join('\n')
            : 'The folder is empty.';
          return file.getFile(dir, 'note.txt');
        });
      }).then(function (entry) {
        // The text through the bridge, the same bytes through the app scheme.
        return Promise.all([file.readText(entry), fetch(file.urlFor(entry)).then(function (r) { return r.text(); })]);
      }).then(function (texts) {
        showcase.setStatus(note, texts[0] + (texts[0] === texts[1] ? '' : ' (the URL gave something else)'), 'ok');
      }, function (e) {
        if (e.name === 'NotFoundError') showcase.setStatus(note, 'not written yet', 'pending');
        else throw e;
      }).then(function () {
        if (done) showcase.setStatus(status, done, 'ok');
      }).catch(fail(status));
    }

    function showPicture() {
      return drawPicture().then(function (png) {
        return file.getFile(dir, 'picture.png', { create: true }).then(function (entry) {
          return file.write(entry, png).then(function () {
            // A new query each time, so the view does not keep the old picture.
            picture.src = file.urlFor(entry) + '?' + Date.now();
          });
        });
      }).then(function () { return refresh(); }).catch(fail(status));
    }

    save.addEventListener('click', function () {
      var text = input.value.trim();
      if (!dir || !text) return;
      file.getFile(dir, 'note.txt', { create: true }).then(function (entry) {
        return file.write(entry, text);
      }).then(function (n) {
        input.value = '';
        return refresh(n + ' bytes written');
      }).catch(fail(status));
    });
    remove.addEventListener('click', function () {
      if (!dir) return;
      file.getFile(dir, 'note.txt').then(file.remove).then(function () {
        return refresh('note.txt deleted');
      }, function (e) {
        if (e.name === 'NotFoundError') showcase.setStatus(status, 'nothing to delete', 'pending');
        else fail(status)(e);
      });
    });
    redraw.addEventListener('click', function () { if (dir) showPicture(); });

    file.freeDiskSpace().then(function (n) { showcase.setStatus(free, size(n)); }, fail(free));
    file.requestFileSystem('persistent').then(function (fs) {
      return file.getDirectory(fs.root, FOLDER, { create: true });
    }).then(function (entry) {
      dir = entry;
      showcase.setStatus(where, entry.filesystemName + ':' + entry.fullPath);
      showcase.setStatus(status, 'ready', 'ok');
      return showPicture();
    }).catch(function (e) {
      fail(status)(e);
      showcase.setStatus(where, 'unavailable', 'bad');
    });
  });
})();
