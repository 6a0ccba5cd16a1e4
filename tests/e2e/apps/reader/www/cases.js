// The reader opened from a page: events, real keys, view modes, the
// navigation screen, closing and reopening at the remembered page.
(function () {
  'use strict';
  var viewer = lanthorn.documentViewer;
  var server = null;

  function ask(path) {
    return e2e.server().then(function (info) {
      server = info;
      return fetch('http://127.0.0.1:' + info.port + path);
    }).then(function (r) { return r.json(); }).then(function (body) {
      if (body.error) throw new Error(path + ': ' + body.error);
      return body;
    });
  }
  function keys(list) { return ask('/keys?k=' + encodeURIComponent(list)).then(function () { return e2e.sleep(400); }); }
  function shot(name) { return e2e.sleep(900).then(function () { return ask('/shot?name=' + name); }); }

  // Opens the sample; resolves once it shows, with a log of what followed.
  function open(options, linkHandlers, url) {
    var events = [];
    return new Promise(function (resolve, reject) {
      viewer.viewDocument(url || 'docs/sample.pdf', options, {
        onShow: function () { events.push('show'); resolve(events); },
        onLink: function (e) { events.push('link ' + e.link); },
        onClose: function () { events.push('close'); },
        onError: function (e) { reject(new Error('onError ' + JSON.stringify(e))); }
      }, linkHandlers);
    });
  }

  e2e.test('support info and checks', async function () {
    e2e.deepEqual(await viewer.getSupportInfo(), { supported: ['application/pdf'] });
    e2e.equal(await viewer.canViewDocument('docs/sample.pdf'), true, 'the sample');
    e2e.equal(await viewer.canViewDocument('docs/missing.pdf'), false, 'a missing file');
    e2e.equal(await viewer.canViewDocument('index.html'), false, 'a page');
  });

  e2e.test('keys turn pages, modes switch, close reports first', async function () {
    // E-mail asked for, but this application maps no composer: no Mail button.
    var events = await open({ page: 1, title: 'Reader sample', bookmarks: { enabled: true }, print: { enabled: true },
      openWith: { enabled: true }, email: { enabled: true } });
    await shot('reader-single');
    await keys('Right,Right,Page_Down');           // 4
    await keys('End');                              // 12
    await keys('Right');                            // stays on 12
    await keys('Home,space,space,space');           // 4
    await keys('ctrl+2');
    await shot('reader-double');
    await keys('ctrl+3');
    await shot('reader-cover');
    await keys('ctrl+1,plus,plus');
    await shot('reader-zoomed');
    await keys('plus,plus,plus,plus,Up,Up,Up,Up,Up,Up,Up,Up,Left,Left,Left,Left');
    await shot('reader-zoomed-max');
    await keys('0');
    e2e.deepEqual(events, ['show'], 'still open');
    var answer = await viewer.close();
    events.push('close answered');
    e2e.deepEqual(answer, { status: 1 });
    e2e.deepEqual(events, ['show', 'close', 'close answered']);
    var state = await ask('/state?stem=sample');
    e2e.equal(state.keyedArchive, true, 'keyed archive');
    e2e.equal(state.pageCount, 12, 'page count');
    e2e.equal(state.pageNumber, 4, 'remembered page');
  }, 90000);

  e2e.test('navigation screen: grid and outline', async function () {
    var events = await open({ outline: { enabled: true }, bookmarks: { enabled: true } });
    await keys('ctrl+g');
    await shot('navigation-grid');
    await keys('ctrl+3');
    await shot('navigation-outline');
    await keys('Escape');                           // the navigation screen goes
    await e2e.sleep(500);
    await keys('Escape');                           // then the reader
    await e2e.waitFor(function () { return events.indexOf('close') >= 0; }, 10000, 'the close event');
    var state = await ask('/state?stem=sample');
    e2e.equal(state.pageNumber, 4, 'reopened at the remembered page');
  }, 90000);

  e2e.test('a second view closes the first, appPaused closes when asked', async function () {
    var first = await open({ page: 2 });
    var second = await open({ page: 3, autoClose: { onPause: true } });
    await e2e.waitFor(function () { return first.indexOf('close') >= 0; }, 5000, 'the first close');
    e2e.deepEqual(await viewer.appPaused(), { status: 1 });
    await e2e.waitFor(function () { return second.indexOf('close') >= 0; }, 5000, 'the second close');
    var state = await ask('/state?stem=sample');
    e2e.equal(state.pageNumber, 3, 'page option kept');
  }, 60000);

  // Link annotations with a border, without one and with QuadPoints: a tap on
  // each reaches the page's handler; the mail link's handler closes the reader.
  e2e.test('taps on mail and other non-web links reach their handlers', async function () {
    var handlers = [{ pattern: '^https?:', close: false }, { pattern: '^(tel|sms|ftp):', close: false },
      { pattern: '^mailto:', close: true }];
    var cases = [
      { page: 1, other: 'tel:+15550100', mail: 'mailto:border@example.org' },
      { page: 2, other: 'sms:+15550101', mail: 'mailto:plain@example.org' },
      { page: 3, other: 'ftp://ftp.example.org/pub/', mail: 'mailto:quad@example.org?subject=Reader%20links' }
    ];
    for (var i = 0; i < cases.length; i++) {
      var c = cases[i];
      var events = await open({ page: c.page }, handlers, 'docs/links.pdf');
      await e2e.sleep(800);
      await ask('/clickPage?x=250&y=377');
      await e2e.waitFor(function () { return events.length >= 2; }, 5000, 'the ' + c.other + ' link');
      await e2e.sleep(800);
      await ask('/clickPage?x=250&y=277');
      await e2e.waitFor(function () { return events.indexOf('close') >= 0; }, 5000, 'the ' + c.mail + ' link');
      e2e.deepEqual(events, ['show', 'link ' + c.other, 'link ' + c.mail, 'close'], 'page ' + c.page);
    }
  }, 90000);

  // A page that fills the window: its top and bottom lie under the toolbar
  // and the page bar. Once a tap on the page hid them, taps there reach its links.
  e2e.test('taps where the hidden bars were reach the links there', async function () {
    var events = await open({ page: 4 }, [{ pattern: '^tel:', close: false }, { pattern: '^mailto:', close: true }],
      'docs/links.pdf');
    await e2e.sleep(800);
    await ask('/clickPage?w=300&x=150&y=400');       // nothing there: the bars go
    await e2e.sleep(1500);
    await ask('/clickPage?w=300&x=150&y=24');        // under the toolbar
    await e2e.waitFor(function () { return events.length >= 2; }, 5000, 'the link at the top');
    await e2e.sleep(800);
    await ask('/clickPage?w=300&x=150&y=768');       // under the page bar
    await e2e.waitFor(function () { return events.indexOf('close') >= 0; }, 5000, 'the link at the bottom');
    e2e.deepEqual(events, ['show', 'link tel:+15550104', 'link mailto:bottom@example.org', 'close']);
  }, 30000);

  e2e.test('a document that takes long to open: busy screen, Escape gives up, other calls answer', async function () {
    var huge = (await ask('/make?kind=huge')).path;
    e2e.equal(await viewer.canViewDocument(huge), false, 'no trailer: refused without a scan');
    var events = [];
    viewer.viewDocument(huge, {}, {
      onShow: function () { events.push('show'); },
      onClose: function () { events.push('close'); },
      onError: function (e) { events.push('error ' + JSON.stringify(e)); }
    });
    await e2e.sleep(1000);
    e2e.deepEqual(await viewer.getSupportInfo(), { supported: ['application/pdf'] }, 'answered while it opens');
    e2e.deepEqual(events, [], 'still opening');
    await shot('reader-busy');
    await keys('Escape');
    await e2e.waitFor(function () { return events.length > 0; }, 10000, 'the close');
    e2e.deepEqual(events, ['close']);
  }, 60000);

  e2e.test('a document cut short while open: the host lives, the reader still closes', async function () {
    var long = (await ask('/make?kind=long')).path;
    var events = await open({ page: 1 }, null, long);
    await e2e.sleep(500);
    await ask('/cut?kind=long');
    await keys('End');
    await keys('Page_Up,Home');
    e2e.deepEqual(await viewer.getSupportInfo(), { supported: ['application/pdf'] }, 'the host answers');
    e2e.deepEqual(await viewer.close(), { status: 1 });
    e2e.deepEqual(events, ['show', 'close']);
  }, 60000);

})();
