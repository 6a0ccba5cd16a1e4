/*
 * Page API of the "Device" and "AppVersion" services. Load after lanthorn.js;
 * defines lanthorn.device (its fields are filled before deviceready) and
 * lanthorn.appVersion.
 *
 *   document.addEventListener('deviceready', () => console.log(lanthorn.device.model));
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('device.js: load lanthorn.js first');
  if (lanthorn.device) return;

  var FIELDS = ['manufacturer', 'model', 'platform', 'version', 'uuid', 'lanthorn', 'isVirtual'];

  var device = {
    available: false,
    manufacturer: null,
    model: null,
    platform: null,
    version: null,
    uuid: null,
    lanthorn: null,
    isVirtual: null,
    // Resolves with {manufacturer, model, platform, version, uuid, lanthorn, isVirtual}.
    getInfo: function () {
      return lanthorn.execPromise('Device', 'getDeviceInfo', []).then(function (info) {
        FIELDS.forEach(function (key) { device[key] = info[key]; });
        device.available = true;
        return info;
      });
    }
  };

  function version(action) {
    return function () { return lanthorn.execPromise('AppVersion', action, []); };
  }

  lanthorn.device = device;
  lanthorn.appVersion = {
    getAppName: version('getAppName'),
    getPackageName: version('getPackageName'),
    getVersionNumber: version('getVersionNumber'),
    getVersionCode: version('getVersionCode')
  };

  // deviceready waits until the fields are known (or known to be unavailable).
  var done = lanthorn.waitForInitialization('device');
  device.getInfo().then(done, function (error) {
    console.error('lanthorn.device: ' + error);
    done();
  });
})(typeof window !== 'undefined' ? window : globalThis);
