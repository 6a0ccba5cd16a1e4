// The composer in the real host hands a draft to a fake xdg-email (the
// test server's), with attachments made by the page and read from www/.
'use strict';

async function received() {
  var info = await e2e.server();
  var r = await fetch('http://127.0.0.1:' + info.port + '/');
  return r.json();
}

e2e.test('isAvailable and hasClient answer booleans', async function () {
  e2e.equal(typeof (await lanthorn.email.isAvailable()), 'boolean');
  e2e.equal(await lanthorn.email.hasClient('x-no-such-scheme-here'), false);
});

e2e.test('open hands the draft to xdg-email with the attachments as files', async function () {
  var bytes = new Uint8Array(70000);
  for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 0xff;
  var result = await lanthorn.email.open({
    app: 'mailto',
    to: ['ann@example.org', '--attach'],
    cc: ['cat@example.org'],
    subject: 'Q&A; $(touch /tmp/x)',
    body: 'Hello\nthere',
    isHtml: false,
    attachments: [
      lanthorn.email.base64Attachment('../../made by page.bin', bytes),
      'file://docs/readme.txt',
      '/etc/passwd',
    ],
  });
  e2e.equal(result, undefined);
  var got = await received();
  e2e.assert(got, 'xdg-email ran');
  e2e.deepEqual(got.argv.slice(0, 12), ['--utf8', '--to', 'ann@example.org', '--to', '--attach', '--cc', 'cat@example.org',
    '--subject', 'Q&A; $(touch /tmp/x)', '--body', 'Hello\nthere', '--attach']);
  e2e.equal(got.argv.length, 15, 'the outside file is skipped');
  e2e.deepEqual(got.files.map(function (f) { return f.name; }), ['made by page.bin', 'readme.txt']);
  e2e.equal(got.files[0].folderMode, '700');
  var expected = lanthorn.email.base64Attachment('x', bytes).slice('base64:x//'.length);
  e2e.equal(got.files[0].base64, expected, 'the bytes the page made');
  e2e.equal(atob(got.files[1].base64), 'from the web folder\n');
  e2e.assert(/\r\nX-Unsent: 1\r\n/.test(got.draft), 'the draft file is marked unsent');
});
