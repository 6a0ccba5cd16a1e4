// The window section of the showcase: the page's own dialogs, the simulated
// status bar and on-screen keyboard, the launch screen and opened URLs.
(function () {
  'use strict';

  var opened = [];
  // Called by the host with a URL the showcase was opened with
  // (lanthorn run showcase 'x-showcase:hello').
  window.handleOpenURL = function (url) { opened.unshift(url); if (window.showOpenedURLs) window.showOpenedURLs(); };

  showcase.section('chrome', 'Window, dialogs and device chrome', function (card) {
    var el = showcase.el;
    var out = el('pre', { class: 'output', text: 'Answers appear here.' });

    var ask = el('button', { text: 'prompt()' });
    var sure = el('button', { text: 'confirm()' });
    var tell = el('button', { text: 'alert()' });
    ask.addEventListener('click', function () {
      var name = prompt('Your name?', 'Ada');
      showcase.show(out, 'prompt gave ' + JSON.stringify(name));
    });
    sure.addEventListener('click', function () { showcase.show(out, 'confirm gave ' + confirm('Go on?')); });
    tell.addEventListener('click', function () { alert('Hello from the page'); showcase.show(out, 'alert closed'); });

    card.appendChild(el('p', {
      text: 'Dialogs are modal to this window and titled with the application\u2019s name; Escape answers Cancel.',
    }));
    card.appendChild(el('div', { class: 'row' }, [ask, sure, tell]));

    var bar = window.StatusBar;
    var barButtons = [
      ['Hide bar', function () { bar.hide(); }],
      ['Show bar', function () { bar.show(); }],
      ['Overlay on', function () { bar.overlaysWebView(true); }],
      ['Overlay off', function () { bar.overlaysWebView(false); }],
      ['Light text', function () { bar.styleLightContent(); }],
      ['Dark text', function () { bar.styleDefault(); }],
      ['Red strip', function () { bar.backgroundColorByName('red'); }],
      ['#204060 strip', function () { bar.backgroundColorByHexString('#204060'); }],
    ].map(function (b) {
      var button = el('button', { text: b[0] });
      button.addEventListener('click', function () { b[1](); setTimeout(report, 400); });
      return button;
    });
    var layout = el('dd', { text: '\u2026' });
    function report() {
      layout.textContent = 'innerHeight ' + window.innerHeight + ' px, bar ' + (bar.isVisible ? 'visible' : 'hidden');
    }
    window.addEventListener('statusTap', function () { showcase.show(out, 'status bar tapped'); });
    card.appendChild(el('p', {
      text: 'The status bar is simulated (LanthornStatusBarHeight in config.xml, or --status-bar-height). ' +
        'Click it to send a tap.',
    }));
    card.appendChild(el('div', { class: 'row' }, barButtons));
    card.appendChild(el('dl', {}, [el('dt', { text: 'Layout' }), layout]));
    report();

    var field = el('input', { type: 'text', placeholder: 'Focus me: the keyboard stand-in shows' });
    var modes = ['native', 'body', 'none'].map(function (mode) {
      var button = el('button', { text: 'Resize: ' + mode });
      button.addEventListener('click', function () { Keyboard.setResizeMode(mode); });
      return button;
    });
    var dismiss = el('button', { text: 'Keyboard.hide()' });
    dismiss.addEventListener('click', function () { Keyboard.hide(); });
    ['keyboardWillShow', 'keyboardDidShow', 'keyboardWillHide', 'keyboardDidHide'].forEach(function (name) {
      window.addEventListener(name, function (e) {
        showcase.show(out, name + (e.keyboardHeight ? ' ' + e.keyboardHeight + ' px' : '') + ', innerHeight ' + window.innerHeight);
      });
    });
    card.appendChild(el('div', { class: 'row' }, [field]));
    card.appendChild(el('div', { class: 'row' }, modes.concat([dismiss])));

    var splash = el('button', { text: 'Show the launch screen for 1 s' });
    splash.addEventListener('click', function () {
      lanthorn.launchScreen.show();
      setTimeout(function () { lanthorn.launchScreen.hide(); }, 1000);
    });
    var urls = el('dd', { text: 'none yet: lanthorn run showcase x-showcase:hello' });
    window.showOpenedURLs = function () { urls.textContent = opened.join('\n'); };
    if (opened.length) window.showOpenedURLs();
    card.appendChild(el('div', { class: 'row' }, [splash]));
    card.appendChild(el('dl', {}, [el('dt', { text: 'Opened URLs' }), urls]));
    card.appendChild(out);
  });
})();
