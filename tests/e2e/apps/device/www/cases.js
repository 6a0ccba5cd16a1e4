// Device and application identity in the real host, checked against what
// the machine and config.xml say (read by the test server).
'use strict';
var APP_ID = 'org.lanthorn.e2e.device';
var KEYS = ['isVirtual', 'lanthorn', 'manufacturer', 'model', 'platform', 'uuid', 'version'];
var UUID = /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/;

var serverInfo = null;
async function server() {
  if (!serverInfo) serverInfo = await e2e.server();
  return serverInfo;
}
async function query(store, sql) {
  var s = await server();
  var file = s.configHome + '/' + APP_ID + '/' + store;
  var response = await fetch('http://127.0.0.1:' + s.port + '/query?' + new URLSearchParams({ db: file, sql: sql }));
  return response.json();
}

e2e.test('the device dictionary describes this machine', async function () {
  var machine = (await server()).machine;
  var info = await lanthorn.device.getInfo();
  e2e.deepEqual(Object.keys(info).sort(), KEYS);
  e2e.equal(info.platform, 'Linux');
  e2e.equal(info.lanthorn, '6.2.0');
  e2e.equal(info.version, machine.version, 'VERSION_ID of os-release');
  e2e.equal(info.manufacturer, machine.manufacturer);
  e2e.equal(info.model, machine.model);
  e2e.equal(info.isVirtual, machine.isVirtual);
  e2e.assert(UUID.test(info.uuid), 'an upper-case UUID: ' + info.uuid);
  e2e.equal((await lanthorn.device.getInfo()).uuid, info.uuid, 'the same on every call');
  // device.js had the fields before deviceready.
  e2e.assert(atReady && atReady.available, 'available at deviceready');
  KEYS.forEach(function (k) { e2e.equal(atReady[k], info[k], k + ' at deviceready'); });
});

e2e.test('the installation identifier is kept in the host store, out of the page storage', async function () {
  var uuid = (await lanthorn.device.getInfo()).uuid;
  var host = await query('host.sqlite', "SELECT value FROM kv WHERE key = 'LTNUUID'");
  e2e.deepEqual(host.rows, [{ value: uuid }], 'stored once, on disk');
  var ns = lanthorn.nativeStorage;
  e2e.equal((await ns.keys()).indexOf('LTNUUID'), -1, 'not among the page keys');
  e2e.equal(await ns.getString('LTNUUID'), null);
  await ns.removeItem('LTNUUID');
  await ns.putString('LTNUUID', 'set by the page');
  await ns.clear();
  e2e.equal((await lanthorn.device.getInfo()).uuid, uuid, 'unchanged by remove, put and clear');
  e2e.deepEqual((await query('host.sqlite', "SELECT value FROM kv WHERE key = 'LTNUUID'")).rows, [{ value: uuid }]);
});

e2e.test('AppVersion answers what config.xml says', async function () {
  var widget = (await server()).widget;
  var v = lanthorn.appVersion;
  e2e.equal(await v.getAppName(), widget.name);
  e2e.equal(await v.getPackageName(), widget.id);
  e2e.equal(await v.getVersionNumber(), widget.version);
  e2e.equal(await v.getVersionCode(), widget.build);
  e2e.deepEqual([widget.name, widget.id, widget.version, widget.build], ['E2E Device', APP_ID, '2.5.1', '251']);
});
