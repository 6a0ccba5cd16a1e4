// The device section of the showcase: what the host reports about the
// machine (lanthorn.device) and about this application (lanthorn.appVersion).
(function () {
  'use strict';

  var DEVICE_FIELDS = [
    ['Model', 'model'], ['Manufacturer', 'manufacturer'], ['Platform', 'platform'], ['OS version', 'version'],
    ['Virtual machine', 'isVirtual'], ['Installation id', 'uuid'], ['Host version', 'lanthorn'],
  ];
  var APP_FIELDS = [
    ['Name', 'getAppName'], ['Identifier', 'getPackageName'], ['Version', 'getVersionNumber'], ['Build', 'getVersionCode'],
  ];

  function shown(value) {
    if (value === null || value === undefined) return '\u2014';
    if (typeof value === 'boolean') return value ? 'yes' : 'no';
    return String(value);
  }

  showcase.section('device', 'Device and application', function (card) {
    var el = showcase.el;
    var list = el('dl');
    card.appendChild(el('p', {
      text: 'Read from the system (DMI, os-release) and from the application\u2019s config.xml. ' +
        'The installation id is made once and kept by the host.',
    }));
    card.appendChild(list);

    function row(label) {
      var value = el('dd', { class: 'pending', text: '\u2026' });
      list.appendChild(el('dt', { text: label }));
      list.appendChild(value);
      return value;
    }

    // device.js filled lanthorn.device before deviceready.
    var device = lanthorn.device;
    DEVICE_FIELDS.forEach(function (f) {
      var value = row(f[0]);
      if (device.available) showcase.setStatus(value, shown(device[f[1]]));
      else showcase.setStatus(value, 'unavailable', 'bad');
    });
    APP_FIELDS.forEach(function (f) {
      var value = row('App ' + f[0].toLowerCase());
      lanthorn.appVersion[f[1]]().then(function (v) {
        showcase.setStatus(value, shown(v));
      }, function (e) {
        showcase.setStatus(value, String(e), 'bad');
      });
    });
  });
})();
