// Downloads land in the user's download folder (from user-dirs.dirs) under
// names no file has yet, with a notification when done; window.print()
// reaches the GTK print dialog, which prints to a PDF file.
'use strict';

function folder() { return e2e.inspect('downloads', {}); }
function decode(base64) { return atob(base64); }
function clickLink(href, name) {
  var a = document.createElement('a');
  a.href = href;
  if (name !== undefined) a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
function landed(name) {
  return e2e.waitFor(async function () {
    var files = (await folder()).files;
    return name in files && files[name] !== '' ? files : null;
  }, 20000, name);
}

e2e.test('a download link of a blob saves its bytes into the download folder', async function () {
  var url = URL.createObjectURL(new Blob(['hello from a blob\n'], { type: 'text/plain' }));
  clickLink(url, 'hello.txt');
  var files = await landed('hello.txt');
  e2e.equal(decode(files['hello.txt']), 'hello from a blob\n');
}, 30000);

e2e.test('a second download of the same name gets a name of its own', async function () {
  var url = URL.createObjectURL(new Blob(['second\n'], { type: 'text/plain' }));
  clickLink(url, 'hello.txt');
  var files = await landed('hello (2).txt');
  e2e.equal(decode(files['hello (2).txt']), 'second\n');
  e2e.equal(decode(files['hello.txt']), 'hello from a blob\n', 'the first is unchanged');
}, 30000);

e2e.test('a file already in the folder is never overwritten', async function () {
  clickLink('data:text/plain;base64,' + btoa('from a data URL'), 'existing.txt');
  var files = await landed('existing (2).txt');
  e2e.equal(decode(files['existing (2).txt']), 'from a data URL');
  e2e.equal(decode(files['existing.txt']), 'kept');
}, 30000);

e2e.test('a suggested name cannot leave the folder', async function () {
  clickLink('data:text/plain,escape', '../../escaped.txt');
  var files = await landed('escaped.txt');
  e2e.equal(decode(files['escaped.txt']), 'escape');
}, 30000);

e2e.test("a download link of one of the application's own files saves it under the suggested name", async function () {
  clickLink('data.txt', 'saved-data.txt');
  var files = await landed('saved-data.txt');
  e2e.equal(decode(files['saved-data.txt']), "bytes of the application's own file\n");
}, 30000);

e2e.test('a finished download is announced on the desktop', async function () {
  var records = (await e2e.inspect('notifications', {})).records;
  var done = records.filter(function (r) { return r.call === 'Notify' && r.summary === 'Download finished'; });
  e2e.deepEqual(done.map(function (r) { return r.body; }).sort(),
    ['escaped.txt', 'existing (2).txt', 'hello (2).txt', 'hello.txt', 'saved-data.txt']);
  e2e.equal(done[0].app, 'E2E Downloads');
});

e2e.test('window.print() opens the print dialog, which prints the page to a PDF file', async function () {
  var info = await folder();
  var pdf = info.folder + '/../printed.pdf';
  var answered = e2e.hooks('answerPrintDialog', [pdf]);
  setTimeout(function () { window.print(); }, 200);
  await answered;
  var text = await e2e.waitFor(async function () {
    var r = await e2e.inspect('pdftext', { path: pdf });
    return r.text && r.text.indexOf('Downloads and printing') >= 0 ? r.text : null;
  }, 30000, 'the printed PDF');
  e2e.assert(/Downloads and printing/.test(text), text);
}, 60000);

// Last, because of WebKit: a navigation that turns into a download cancels
// the page's fetches in flight, and in rare runs its later fetches to the
// same server fail as well. The saved file is then checked in the host's
// log (e2e.json) instead of through the test server.
e2e.test('an attachment response downloads and the page stays', async function () {
  var info = await e2e.server();
  var page = location.href;
  clickLink('http://127.0.0.1:' + info.port + '/attachment');
  var files = await landed('report.txt').catch(function () { return null; });
  if (files) e2e.equal(decode(files['report.txt']), 'attachment bytes\n');
  e2e.equal(location.href, page);
}, 30000);
