/*
 * Page API of the "StatusBar" service. Load after lanthorn.js; defines
 * lanthorn.statusBar (also window.StatusBar).
 *
 *   StatusBar.overlaysWebView(false);        // the page starts below the bar
 *   StatusBar.backgroundColorByHexString('#204060');
 *   StatusBar.styleLightContent();
 *   window.addEventListener('statusTap', () => console.log('tapped'));
 *
 * StatusBar.isVisible follows the host; a click on the bar fires 'statusTap'
 * on window.
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('statusbar.js: load lanthorn.js first');
  if (lanthorn.statusBar) return;

  function send(action, args) { lanthorn.exec(null, null, 'StatusBar', action, args || []); }

  var statusBar = {
    isVisible: true,
    overlaysWebView: function (overlays) { send('overlaysWebView', [overlays ? 1 : 0]); },
    styleDefault: function () { send('styleDefault'); },
    styleLightContent: function () { send('styleLightContent'); },
    styleBlackTranslucent: function () { send('styleBlackTranslucent'); },
    styleBlackOpaque: function () { send('styleBlackOpaque'); },
    backgroundColorByName: function (name) { send('backgroundColorByName', [name]); },
    backgroundColorByHexString: function (hex) { send('backgroundColorByHexString', [hex]); },
    hide: function () { send('hide'); },
    show: function () { send('show'); },
  };

  function onEvent(message) {
    if (typeof message === 'boolean') {
      statusBar.isVisible = message;
    } else if (message && message.type === 'tap') {
      var event = typeof Event === 'function' ? new Event('statusTap') : null;
      if (event && root.dispatchEvent) root.dispatchEvent(event);
    }
  }

  // The listener is forgotten on each new page; this page registers its own.
  lanthorn.exec(onEvent, null, 'StatusBar', '_ready', []);

  lanthorn.statusBar = statusBar;
  if (!root.StatusBar) root.StatusBar = statusBar;
})(typeof window !== 'undefined' ? window : globalThis);
