// Page scripts the application does not ship come from the host itself.
'use strict';

e2e.test('lanthorn.js and a plugin script come from the host', async function () {
  e2e.equal(typeof lanthorn, 'object');
  e2e.equal(lanthorn.platformId, 'linux');
  var info = await lanthorn.device.getInfo();
  e2e.equal(info.platform, 'Linux');
  var response = await fetch('/plugins/device.js');
  e2e.equal(response.status, 200);
  e2e.equal(response.headers.get('content-type').split(';')[0], 'text/javascript');
});

e2e.test('the application\u2019s own file wins, and nothing else is served from the host', async function () {
  e2e.equal(window.ownScriptLoaded, true);
  for (var path of ['/plugins/missing.js', '/plugins/../lanthorn.js.map', '/sub/lanthorn.js', '/plugins/sub/device.js']) {
    e2e.equal((await fetch(path)).status, 404, path);
  }
  e2e.equal((await fetch('/lanthorn.d.ts')).status, 200);
});
