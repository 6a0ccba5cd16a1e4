'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { hostPage, ok, error, plain } = require('../../../js/test/plugin-host');

const SCRIPT = path.join(__dirname, '..', 'device.js');

const INFO = {
  manufacturer: 'Framework', model: 'Laptop 13', platform: 'Linux', version: '12',
  uuid: '0F8FAD5B-D9CB-469F-A165-70867728950E', lanthorn: '6.2.0', isVirtual: false,
};

function devicePage(respond) {
  return hostPage([SCRIPT], respond);
}

const deviceReady = (p) => new Promise((resolve) => {
  p.ctx.document.addEventListener('deviceready', resolve);
  p.domReady();
});

describe('lanthorn.device', () => {
  it('fills the device fields before deviceready', async () => {
    const p = devicePage((service, action) => (service === 'Device' && action === 'getDeviceInfo' ? ok(INFO) : undefined));
    await deviceReady(p);
    const device = p.lanthorn.device;
    assert.equal(device.available, true);
    for (const [key, value] of Object.entries(INFO)) assert.equal(device[key], value, key);
  });

  it('still fires deviceready when the service is missing', async () => {
    const p = devicePage(() => error('Class not found'));
    await deviceReady(p);
    assert.equal(p.lanthorn.device.available, false);
    assert.equal(p.lanthorn.device.uuid, null);
    await assert.rejects(p.lanthorn.device.getInfo(), (e) => e instanceof p.lanthorn.LanthornError &&
      e.message === 'Class not found' && e.service === 'Device' && e.action === 'getDeviceInfo');
  });
});

describe('lanthorn.appVersion', () => {
  it('asks the AppVersion service for each value', async () => {
    const answers = { getAppName: 'Notes', getPackageName: 'org.example.notes', getVersionNumber: '2.4.1', getVersionCode: null };
    const p = devicePage((service, action) => (service === 'AppVersion' ? ok(answers[action]) : ok(INFO)));
    const v = p.lanthorn.appVersion;
    assert.equal(await v.getAppName(), 'Notes');
    assert.equal(await v.getPackageName(), 'org.example.notes');
    assert.equal(await v.getVersionNumber(), '2.4.1');
    assert.equal(await v.getVersionCode(), null);
  });
});
