// The Fullscreen API makes the window fullscreen and Escape (a real key
// press) leaves it; prefers-color-scheme follows the desktop's preference
// as it changes.
'use strict';

function windowState() { return e2e.hooks('windowState'); }
function nextFullscreenChange() {
  return new Promise(function (resolve) {
    document.addEventListener('fullscreenchange', function () { resolve(!!document.fullscreenElement); }, { once: true });
  });
}

e2e.test('prefers-color-scheme follows the desktop dark preference', async function () {
  var dark = matchMedia('(prefers-color-scheme: dark)');
  e2e.equal(dark.matches, true, 'dark at start');
  await e2e.inspect('colorscheme', { value: 'default' });
  await e2e.waitFor(function () { return !matchMedia('(prefers-color-scheme: dark)').matches; }, 10000, 'light');
  await e2e.inspect('colorscheme', { value: 'prefer-dark' });
  await e2e.waitFor(function () { return matchMedia('(prefers-color-scheme: dark)').matches; }, 10000, 'dark again');
}, 30000);

e2e.test('requestFullscreen() makes the window fullscreen and Escape leaves it', async function () {
  e2e.equal((await windowState()).fullscreen, false);
  // The Fullscreen API wants a user gesture; a script the host runs (here
  // the bridge's answer) counts as one, like a click.
  await e2e.hooks('echo', [0]);
  var entered = nextFullscreenChange();
  await document.documentElement.requestFullscreen();
  e2e.equal(await entered, true);
  await e2e.waitFor(async function () { return (await windowState()).fullscreen; }, 10000, 'a fullscreen window');
  var left = nextFullscreenChange();
  var key = await e2e.inspect('key', { name: 'Escape' });
  e2e.assert(key.ok, 'xdotool: ' + key.error);
  e2e.equal(await left, false);
  e2e.equal(document.fullscreenElement, null);
  await e2e.waitFor(async function () { return !(await windowState()).fullscreen; }, 10000, 'the window back');
}, 40000);
