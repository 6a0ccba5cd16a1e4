// The in-app browser section of the showcase: a page of the user's choosing
// in the browser window (with its events as they come) or in the read-only
// system view. Nothing loads until the user asks.
(function () {
  'use strict';

  var SHOWN_EVENTS = 12;

  showcase.section('browser', 'In-app browser', function (card) {
    var el = showcase.el;
    var url = el('input', { type: 'url', value: 'https://example.org/', 'aria-label': 'URL', spellcheck: 'false' });
    var position = el('select', { 'aria-label': 'Toolbar' }, [
      el('option', { value: 'bottom', text: 'toolbar at the bottom' }),
      el('option', { value: 'top', text: 'toolbar at the top' }),
    ]);
    position.style.width = 'auto';
    var open = el('button', { text: 'Open in the browser' });
    var title = el('button', { text: 'Read its title' });
    var system = el('button', { text: 'Open in the system view' });
    var output = el('pre', {
      class: 'output',
      text: 'Events of the browser window appear here. Escape or Ctrl+W closes it, Alt+Left and Alt+Right ' +
        'go back and forward, Ctrl+L shows the address, Ctrl+R reloads.',
    });
    var seen = [];
    var ref = null;

    function note(line) {
      seen.unshift(new Date().toLocaleTimeString() + '  ' + line);
      showcase.show(output, seen.slice(0, SHOWN_EVENTS).join('\n'));
    }

    card.appendChild(el('p', {
      text: 'A web page in a window of its own over the application: it shares the application\u2019s ' +
        'cookies but never reaches its files or native services. The system view keeps nothing.',
    }));
    card.appendChild(el('div', { class: 'row' }, [url]));
    card.appendChild(el('div', { class: 'row' }, [position, open, title, system]));
    card.appendChild(output);

    open.addEventListener('click', function () {
      ref = lanthorn.inAppBrowser.open(url.value, '_blank', 'toolbarposition=' + position.value);
      ['loadstart', 'loadstop', 'loaderror', 'exit'].forEach(function (type) {
        ref.addEventListener(type, function (e) {
          note(type + (e.url ? ' ' + e.url : '') + (e.message ? ' \u2014 ' + e.message : ''));
          if (type === 'exit') ref = null;
        });
      });
    });
    title.addEventListener('click', function () {
      if (!ref) return note('open a page first');
      ref.executeScript({ code: 'document.title' }).then(function (r) {
        note('title: ' + r[0]);
        ref.show();
      }, function (e) { note('could not read the title: ' + e.message); });
    });
    system.addEventListener('click', function () {
      lanthorn.safariViewController.show({ url: url.value }, function (e) { note('system view ' + e.event); })
        .catch(function (e) { note('system view: ' + e.message); });
    });
  });
})();
