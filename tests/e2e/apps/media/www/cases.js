// The player in the real host with the real sinks (frames onto the screen,
// the desktop's audio output or the silent clock), on media the test
// server made into www/media/.
'use strict';

e2e.test('a video plays to its end and answers true', async function () {
  e2e.equal(await lanthorn.media.playVideo('www/media/clip.ogv', { orientation: 'landscape' }), true);
}, 60000);

e2e.test('audio with a background plays to its end from the page\'s own URL', async function () {
  e2e.equal(await lanthorn.media.playAudio(location.origin + '/media/short.wav', {
    bgColor: '#FF0000', bgImage: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
    bgImageScale: 'fit',
  }), true);
}, 60000);

e2e.test('missing and broken media fail with their texts', async function () {
  var missing = await e2e.settle(lanthorn.media.playVideo('media/absent.ogv'));
  e2e.equal(missing.ok, false);
  e2e.equal(missing.value.message, 'Media not found: media/absent.ogv');
  var outside = await e2e.settle(lanthorn.media.playAudio('/etc/passwd'));
  e2e.equal(outside.value.message, 'Media not found: /etc/passwd');
  var broken = await e2e.settle(lanthorn.media.playVideo('media/garbage.mp4'));
  e2e.equal(broken.ok, false);
  e2e.assert(broken.value.message.length > 0, 'GStreamer\'s text');
}, 60000);

e2e.test("the application's own folder plays by path without the File service, and nothing beside it does", async function () {
  var folder = (await e2e.server()).appFolder;
  e2e.equal(await lanthorn.media.playAudio('file://' + folder + '/www/media/short.wav'), true, 'a file:// URL');
  e2e.equal(await lanthorn.media.playVideo(folder + '/www/media/clip.ogv'), true, 'a path');
  var beside = 'file://' + folder + '/../outside/short.wav';
  e2e.equal((await e2e.settle(lanthorn.media.playAudio(beside))).value.message, 'Media not found: ' + beside);
}, 60000);

e2e.test('a second play closes the first, which stays unanswered; stopAudio takes the answer over', async function () {
  var firstSettled = false;
  lanthorn.media.playAudio('media/long.wav').then(function () { firstSettled = true; }, function () { firstSettled = true; });
  await e2e.sleep(200);
  var second = lanthorn.media.playAudio('media/short.wav', { shouldAutoClose: true });
  var stop = lanthorn.media.stopAudio();
  var stopSettled = false;
  stop.then(function () { stopSettled = true; });
  await e2e.sleep(500);
  e2e.equal(stopSettled, false, 'paused, so nothing ends');
  var secondSettled = false;
  second.then(function () { secondSettled = true; });
  await e2e.sleep(100);
  e2e.equal(secondSettled, false, 'the answer moved to stopAudio');
  e2e.equal(firstSettled, false);
  // A new play replaces the paused one; its answer comes as usual.
  e2e.equal(await lanthorn.media.playAudio('media/short.wav'), true);
  e2e.equal(firstSettled || secondSettled || stopSettled, false);
}, 60000);

e2e.test('an HLS stream plays to its end', async function () {
  var info = await e2e.server();
  e2e.assert(info.hls, 'the test server made an HLS stream');
  e2e.equal(await lanthorn.media.playAudio('http://127.0.0.1:' + info.port + '/hls/index.m3u8'), true);
}, 60000);

e2e.test('an HLS playlist naming a segment outside http(s) is an error answer', async function () {
  var info = await e2e.server();
  e2e.assert(info.hls, 'the test server made an HLS stream');
  var paths = ['/hls/file-segment.m3u8', '/hls/master.m3u8'];
  for (var i = 0; i < paths.length; i++) {
    var r = await e2e.settle(lanthorn.media.playVideo('http://127.0.0.1:' + info.port + paths[i]));
    e2e.equal(r.ok, false, paths[i]);
    e2e.assert(/outside http\(s\): file:\/\/\/dev\/zero/.test(r.value && r.value.message), String(r.value && r.value.message));
  }
}, 60000);

e2e.test('a background image from a server that never answers holds nothing up', async function () {
  var info = await e2e.server();
  var started = Date.now();
  e2e.equal(await lanthorn.media.playAudio('media/short.wav', { bgImage: 'http://127.0.0.1:' + info.port + '/stall.png' }), true);
  e2e.assert(Date.now() - started < 10000, 'ended before the image\'s time-out');
}, 60000);
