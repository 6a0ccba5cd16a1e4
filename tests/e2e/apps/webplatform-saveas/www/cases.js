// DownloadPrompt: a download asks where to save with the GTK save dialog,
// which opens on the download folder with the suggested name. Sanitized
// builds run this application without the leak checker (e2e.json): GTK's
// file chooser leaves GLib allocations behind at exit, with no frame of ours.
'use strict';

function clickLink(href, name) {
  var a = document.createElement('a');
  a.href = href;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
function folder() { return e2e.inspect('downloads', {}); }

e2e.test('a download asks with a save dialog and saves where it says', async function () {
  clickLink(URL.createObjectURL(new Blob(['chosen\n'])), 'chosen.txt');
  var shown = await e2e.hooks('answerDialog', ['Save', 15000]);
  e2e.equal(shown.title, 'Save File');
  var files = await e2e.waitFor(async function () {
    var f = (await folder()).files;
    return f['chosen.txt'] ? f : null;
  }, 20000, 'chosen.txt');
  e2e.equal(atob(files['chosen.txt']), 'chosen\n');
}, 40000);

e2e.test('cancelling the save dialog saves nothing', async function () {
  clickLink(URL.createObjectURL(new Blob(['unwanted\n'])), 'unwanted.txt');
  await e2e.hooks('answerDialog', ['Cancel', 15000]);
  await e2e.sleep(1000);
  e2e.equal((await folder()).files['unwanted.txt'], undefined);
}, 40000);
