// The PDF reader section of the showcase: opens the sample PDF shipped with
// the showcase in the host's reader (lanthorn.documentViewer) and shows
// what the reader reports back: link taps the page's patterns take, and
// its closing.
(function () {
  'use strict';

  var SAMPLE = 'docs/reader-sample.pdf';

  showcase.section('reader', 'PDF reader', function (card) {
    var el = showcase.el;
    var viewer = lanthorn.documentViewer;
    card.appendChild(el('p', {
      text: 'A 12-page sample with an outline and links. Keys: arrows, Page Up/Down, space, Home/End; ' +
        '+ / - / 0 and Ctrl+wheel zoom; Ctrl+1/2/3 switch single, double and cover views; Ctrl+G opens ' +
        'the page grid, bookmarks and outline; Ctrl+D bookmarks, Ctrl+P prints; Escape closes. The toolbar\'s ' +
        'envelope button hands the PDF to your mail program as an attachment (through the e-mail composer).',
    }));
    var page = el('input', { type: 'number', min: '0', value: '0', title: 'page (0: the remembered one)' });
    var open = el('button', { text: 'Open the sample' });
    var status = el('p', { class: 'pending', text: 'checking\u2026' });
    var events = el('pre', { text: '' });
    card.appendChild(el('p', {}, [el('label', { text: 'Page ' }), page, open]));
    card.appendChild(status);
    card.appendChild(events);

    function note(line) { events.textContent += line + '\n'; }

    viewer.canViewDocument(SAMPLE).then(function (can) {
      showcase.setStatus(status, can ? 'the sample can be shown' : 'the sample cannot be shown', can ? 'ok' : 'bad');
    }, function (e) { showcase.setStatus(status, String(e), 'bad'); });

    open.addEventListener('click', function () {
      events.textContent = '';
      viewer.viewDocument(SAMPLE, {
        page: Number(page.value) || 0,
        title: 'Lanthorn reader sample',
        bookmarks: { enabled: true },
        print: { enabled: true },
        openWith: { enabled: true },
        email: { enabled: true },
        outline: { enabled: true },
      }, {
        onShow: function () { note('shown'); },
        // The mail link is taken by the page (and closes the reader); web
        // links open in the browser; page links move the reader.
        onLink: function (e) { note('link taken by ' + e.linkPattern + ': ' + e.link); },
        onClose: function () { note('closed'); },
        onError: function (e) { note('error ' + JSON.stringify(e)); },
      }, [{ pattern: '^mailto:', close: true }]);
    });
  });
})();
