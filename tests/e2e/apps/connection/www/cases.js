// The connection type from the real host, whatever network this machine has
// (none at all, a wired link, NetworkManager or not).
'use strict';
var TYPES = ['none', 'wifi', '2g', '3g', '4g', 'cellular', 'unknown'];

function isType(value) {
  return TYPES.indexOf(value) >= 0;
}

e2e.test('the type is known at deviceready and getInfo agrees', async function () {
  e2e.assert(isType(atReady), 'a type at deviceready: ' + JSON.stringify(atReady));
  var type = await lanthorn.connection.getInfo();
  e2e.assert(isType(type), 'getInfo: ' + JSON.stringify(type));
  e2e.equal(lanthorn.connection.type, type);
});

e2e.test('the raw action answers a type string and keeps its callback', async function () {
  var answers = [];
  await new Promise(function (resolve, reject) {
    lanthorn.exec(function (type) { answers.push(type); resolve(); }, reject, 'Connection', 'getConnectionInfo', ['ignored', { odd: true }]);
  });
  e2e.equal(answers.length, 1);
  e2e.assert(isType(answers[0]), 'a type: ' + JSON.stringify(answers[0]));
  // The stream moved to this callback; give the page its own back.
  await lanthorn.connection.getInfo();
});

e2e.test('after the background and back it still answers', async function () {
  await e2e.hooks('simulate', ['background']);
  await e2e.sleep(100);
  await e2e.hooks('simulate', ['foreground']);
  await e2e.sleep(100);
  var type = await lanthorn.connection.getInfo();
  e2e.assert(isType(type), 'getInfo after resume: ' + JSON.stringify(type));
  e2e.assert(isType(lanthorn.connection.type), 'type kept: ' + JSON.stringify(lanthorn.connection.type));
});
