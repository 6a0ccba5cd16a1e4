// Permissions decided by config.xml (notifications allowed, location
// denied), notifications reaching the desktop's notification service and
// coming back as clicks, and an application without cross-origin isolation.
'use strict';

function notifications() { return e2e.inspect('notifications', {}); }

e2e.test('notifications are allowed before the page asks, and asking says so at once', async function () {
  e2e.equal(Notification.permission, 'granted');
  e2e.equal((await navigator.permissions.query({ name: 'notifications' })).state, 'granted', 'query()');
  // WebKit takes a request only in a user gesture; a script the host runs
  // (here the bridge's answer) counts as one, like a click.
  await e2e.hooks('echo', [0]);
  e2e.equal(await Notification.requestPermission(), 'granted', 'requestPermission()');
});

e2e.test('a decided permission is the answer of a request made at start-up, without a gesture', async function () {
  e2e.equal(await startupAnswer, 'granted', 'requestPermission()');
  e2e.equal(await startupCallback, 'granted', 'requestPermission(callback)');
});

e2e.test('location is refused as configured', async function () {
  var error = await new Promise(function (resolve) {
    navigator.geolocation.getCurrentPosition(function () { resolve(null); }, resolve, { timeout: 10000 });
  });
  e2e.assert(error, 'an error, not a position');
  e2e.equal(error.code, error.PERMISSION_DENIED);
});

e2e.test('a notification reaches the desktop with the application name, and a click reaches onclick', async function () {
  await e2e.waitFor(async function () { return (await notifications()).ready; }, 10000, 'the notification service');
  var clicked = new Promise(function (resolve) {
    var n = new Notification('Build finished', { body: 'All 12 steps passed' });
    n.onclick = function () { resolve(n); };
  });
  var shown = await e2e.waitFor(async function () {
    return (await notifications()).records.find(function (r) { return r.call === 'Notify' && r.summary === 'Build finished'; });
  }, 10000, 'Notify');
  e2e.equal(shown.body, 'All 12 steps passed');
  e2e.equal(shown.app, 'E2E Web Platform');
  e2e.equal(shown.icon, 'org.lanthorn.e2e.webplatform');
  e2e.assert(shown.actions.indexOf('default') >= 0, 'a default action: ' + JSON.stringify(shown.actions));
  await e2e.inspect('click', { id: shown.id });
  var n = await clicked;
  // The page closes it: the service hears of it.
  n.close();
  await e2e.waitFor(async function () {
    return (await notifications()).records.some(function (r) { return r.call === 'CloseNotification' && r.id === shown.id; });
  }, 10000, 'CloseNotification');
  var state = await e2e.hooks('hostState');
  e2e.assert(state.windowActive, 'the window is active after the click');
}, 30000);

e2e.test('a notification the user closes on the desktop tells the page', async function () {
  var closed = new Promise(function (resolve) {
    var n = new Notification('Second');
    n.onclose = function () { resolve(true); };
  });
  var shown = await e2e.waitFor(async function () {
    return (await notifications()).records.find(function (r) { return r.call === 'Notify' && r.summary === 'Second'; });
  }, 10000, 'Notify');
  await e2e.inspect('close', { id: shown.id });
  e2e.equal(await closed, true);
}, 30000);

e2e.test('without CrossOriginIsolated there is no shared memory', async function () {
  e2e.equal(typeof SharedArrayBuffer, 'undefined');
  e2e.equal(self.crossOriginIsolated, false);
});

e2e.test('the storage APIs are there: an estimate and the origin-private file system', async function () {
  e2e.equal(typeof navigator.storage, 'object');
  var estimate = await navigator.storage.estimate();
  e2e.equal(typeof estimate.quota, 'number');
  e2e.assert(estimate.quota > 0, 'a quota: ' + estimate.quota);
  var root = await navigator.storage.getDirectory();
  var handle = await root.getFileHandle('probe.txt', { create: true });
  await e2e.writeFile(handle, 'written');
  e2e.equal(await (await handle.getFile()).text(), 'written');
  // Kept with the rest of the application's data.
  var folders = await e2e.inspect('datafolders', { id: 'org.lanthorn.e2e.webplatform' });
  e2e.assert(folders.some(function (f) { return /^Library\/WebKit\/storage\/.*\/FileSystem$/.test(f); }), JSON.stringify(folders));
});
