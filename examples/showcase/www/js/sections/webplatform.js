// The web platform section of the showcase: permissions as config.xml sets
// them (or asked with a dialog), a desktop notification, the storage APIs,
// a download, printing and fullscreen.
(function () {
  'use strict';

  showcase.section('webplatform', 'Web platform', function (card) {
    var el = showcase.el;
    var out = el('pre', { class: 'output', text: 'Results appear here.' });
    function say(text) { showcase.show(out, text); }
    function button(label, action) {
      var b = el('button', { text: label });
      b.addEventListener('click', function () {
        Promise.resolve().then(action).then(function (v) { if (v !== undefined) say(String(v)); },
          function (e) { say(String(e)); });
      });
      return b;
    }

    card.appendChild(el('p', {
      text: 'Web APIs the host supports. The notification and location permissions are set to "prompt" here: ' +
        'the first request asks, and the answer is remembered until the application\u2019s data is cleared.',
    }));
    card.appendChild(el('div', { class: 'row' }, [
      button('Notify', async function () {
        var permission = await Notification.requestPermission();
        if (permission !== 'granted') return 'Notifications: ' + permission;
        var n = new Notification('Lanthorn Showcase', { body: 'Click to come back to the window.' });
        n.onclick = function () { say('The notification was clicked.'); };
        return 'Notification shown.';
      }),
      button('Where am I?', function () {
        return new Promise(function (resolve) {
          navigator.geolocation.getCurrentPosition(function (p) {
            resolve('Latitude ' + p.coords.latitude + ', longitude ' + p.coords.longitude);
          }, function (e) { resolve('Location: ' + e.message + ' (code ' + e.code + ')'); }, { timeout: 10000 });
        });
      }),
      button('Storage estimate', async function () {
        var e = await navigator.storage.estimate();
        var root = await navigator.storage.getDirectory();
        var handle = await root.getFileHandle('showcase-visits.txt', { create: true });
        var visits = Number(await (await handle.getFile()).text() || 0) + 1;
        var w = await handle.createWritable();
        await w.write(String(visits));
        await w.close();
        return 'Using ' + e.usage + ' of ' + e.quota + ' bytes; this button was pressed ' + visits +
          ' times (kept in the origin-private file system).';
      }),
      button('Download a file', function () {
        var a = el('a', { href: URL.createObjectURL(new Blob(['Saved by the Lanthorn showcase.\n'])) });
        a.download = 'lanthorn-showcase.txt';
        a.click();
        return 'Saved into your download folder; a notification says when it is done.';
      }),
      button('Print', function () { window.print(); }),
      button('Fullscreen', function () { return document.documentElement.requestFullscreen().then(function () {
        return 'Press Escape to leave fullscreen.';
      }); }),
    ]));
    card.appendChild(el('textarea', {
      rows: 2, style: 'width: 100%; box-sizing: border-box', placeholder: 'Spell checking: type a misspelt wordd here',
    }));
    card.appendChild(out);
  });
})();
