// The Fullscreen API makes the window fullscreen and Escape (a real key
// press) leaves it; prefers-color-scheme follows the desktop's preference
// as it changes; the context menu keeps editing actions only; spell
// checking in the user's language (LANGUAGE=en_US, hunspell's dictionary).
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

async function rightClickMenu(x, y) {
  await e2e.waitFor(async function () { return !(await e2e.hooks('hostState')).launchViewTakesInput; }, 15000, 'the page');
  var seen = new Promise(function (resolve) { document.addEventListener('contextmenu', resolve, { once: true }); });
  var click = await e2e.inspect('rightclick', { x: x, y: y });
  e2e.assert(click.ok, 'xdotool: ' + click.error);
  await seen;
  await e2e.sleep(500);
  var texts = await e2e.hooks('openMenu');
  await e2e.inspect('key', { name: 'Escape' });
  return texts;
}

e2e.test('the context menu of a text field holds editing actions only', async function () {
  var box = document.getElementById('notes').getBoundingClientRect();
  var texts = await rightClickMenu(Math.round(box.left + 30), Math.round(box.top + 30));
  ['Cut', 'Copy', 'Paste', 'Select All'].forEach(function (t) { e2e.assert(texts.indexOf(t) >= 0, t + ' in ' + JSON.stringify(texts)); });
  ['Back', 'Forward', 'Reload', 'Inspect Element'].forEach(function (t) { e2e.assert(texts.indexOf(t) < 0, t + ' in ' + JSON.stringify(texts)); });
}, 30000);

e2e.test('the page itself shows no navigation menu', async function () {
  var texts = await rightClickMenu(600, 600);
  e2e.deepEqual(texts, []);
}, 30000);

e2e.test('a misspelt word in a text field offers spelling suggestions', async function () {
  var draft = document.getElementById('draft');
  draft.focus();
  var box = draft.getBoundingClientRect();
  var texts = await rightClickMenu(Math.round(box.left + 25), Math.round(box.top + 15));
  e2e.assert(texts.indexOf('wrong') >= 0, 'a guess: ' + JSON.stringify(texts));
  e2e.assert(texts.indexOf('Ignore Spelling') >= 0, JSON.stringify(texts));
}, 30000);
