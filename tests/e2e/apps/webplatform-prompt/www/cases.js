// Permissions set to "prompt" (the default): the first run answers the
// host's dialog; the second run, on the same data, is not asked again.
// The origin-private file system keeps a file across the restart.
'use strict';

var runInfo = fetch('e2e-run.json').then(function (r) { return r.json(); });
function locate() {
  return new Promise(function (resolve) {
    navigator.geolocation.getCurrentPosition(function () { resolve({ code: 0 }); }, resolve, { timeout: 15000 });
  });
}
async function opfsText(name) {
  var root = await navigator.storage.getDirectory();
  try {
    return await (await (await root.getFileHandle(name)).getFile()).text();
  } catch (e) {
    return null;
  }
}

e2e.test('a notification request asks the user, naming the application', async function () {
  if ((await runInfo).run !== 1) return;
  e2e.equal(Notification.permission, 'default');
  e2e.equal((await navigator.permissions.query({ name: 'notifications' })).state, 'prompt');
  // WebKit takes a request only in a user gesture; a script the host runs
  // (here the bridge's answer) counts as one, like a click.
  await e2e.hooks('echo', [0]);
  var answer = Notification.requestPermission();
  var shown = await e2e.hooks('answerDialog', ['Allow']);
  e2e.equal(await answer, 'granted');
  e2e.equal(shown.title, 'E2E Prompt');
  e2e.assert(shown.texts.indexOf('E2E Prompt wants to show notifications') >= 0, JSON.stringify(shown.texts));
  e2e.equal(Notification.permission, 'granted');
}, 30000);

e2e.test('a location request the user blocks is refused', async function () {
  if ((await runInfo).run !== 1) return;
  var result = locate();
  var shown = await e2e.hooks('answerDialog', ['Block']);
  e2e.assert(shown.texts.indexOf('E2E Prompt wants to know your location') >= 0, JSON.stringify(shown.texts));
  e2e.equal((await result).code, 1, 'PERMISSION_DENIED');
}, 30000);

e2e.test('the answers are remembered across a restart without asking again', async function () {
  if ((await runInfo).run !== 2) return;
  e2e.equal(Notification.permission, 'granted', 'known before the page asks');
  e2e.equal(await startupAnswer, 'granted', 'asked at start-up, without a gesture');
  e2e.equal((await navigator.permissions.query({ name: 'notifications' })).state, 'granted');
  await e2e.hooks('echo', [0]);
  e2e.equal(await Notification.requestPermission(), 'granted');
  var result = await locate();
  e2e.equal(result.code, 1, 'still refused');
  var dialog = await e2e.settle(e2e.hooks('answerDialog', ['Allow', 1000]));
  e2e.equal(dialog.ok, false, 'no dialog came up');
}, 30000);

e2e.test('an origin-private file and an estimate survive a restart', async function () {
  var run = (await runInfo).run;
  if (run === 1) {
    var root = await navigator.storage.getDirectory();
    var dir = await root.getDirectoryHandle('notes', { create: true });
    await e2e.writeFile(await dir.getFileHandle('kept.txt', { create: true }), 'kept across a restart');
    e2e.equal(typeof (await navigator.storage.persist()), 'boolean');
  } else {
    var notes = await (await navigator.storage.getDirectory()).getDirectoryHandle('notes');
    e2e.equal(await (await (await notes.getFileHandle('kept.txt')).getFile()).text(), 'kept across a restart');
    var estimate = await navigator.storage.estimate();
    e2e.assert(estimate.usage > 0, 'usage counted: ' + JSON.stringify(estimate));
  }
});
