// The reader's Mail button, clicked in the real window, hands the open PDF to
// the e-mail composer, which passes it to (a fake) xdg-email as an attachment.
(function () {
  'use strict';
  var viewer = lanthorn.documentViewer;

  function ask(what, params) {
    return e2e.inspect(what, params || {}).then(function (body) {
      if (body && body.error) throw new Error(what + ': ' + body.error);
      return body;
    });
  }

  function base64Of(buffer) {
    var bytes = new Uint8Array(buffer), text = '';
    for (var i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
    return btoa(text);
  }

  e2e.test('the Mail button attaches the PDF', async function () {
    var events = [];
    await new Promise(function (resolve, reject) {
      viewer.viewDocument('docs/sample.pdf', { title: 'Mail sample', email: { enabled: true }, bookmarks: { enabled: true },
        print: { enabled: true }, openWith: { enabled: true } }, {
        onShow: function () { events.push('show'); resolve(); },
        onClose: function () { events.push('close'); },
        onError: function (e) { reject(new Error('onError ' + JSON.stringify(e))); }
      });
    });
    await e2e.sleep(900);
    await ask('shot', { name: 'reader-wide' });
    // The bookmark button is the rightmost slot, the Mail button the next one.
    // Flat icon buttons are at least 32 pixels wide, 2 apart, the bar padded 8.
    await ask('click', { fromRight: 8 + 34 + 2 + 17, y: 20 });
    var got = await e2e.waitFor(function () { return ask('received'); }, 30000, 'xdg-email to run');
    var at = got.argv.indexOf('--attach');
    e2e.assert(at > 0, 'an attachment: ' + JSON.stringify(got.argv));
    e2e.equal(got.argv[got.argv.indexOf('--subject') + 1], 'sample.pdf', 'the subject');
    e2e.deepEqual(got.files.map(function (f) { return f.name; }), ['sample.pdf']);
    var pdf = await (await fetch('docs/sample.pdf')).arrayBuffer();
    e2e.equal(got.files[0].base64, base64Of(pdf), 'the attached bytes are the PDF');
    e2e.deepEqual(events, ['show'], 'the reader stays open');
    // Every toolbar button at once, in a phone-sized window: all of it still shows.
    await ask('resize', { width: 400, height: 800 });
    await e2e.sleep(900);
    await ask('shot', { name: 'reader-narrow-all-buttons' });
    e2e.deepEqual(await viewer.close(), { status: 1 });
  }, 90000);
})();
