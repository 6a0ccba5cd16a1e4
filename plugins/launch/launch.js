/*
 * Page API of the "LaunchScreen" service. Load after lanthorn.js; defines
 * lanthorn.launchScreen.
 *
 *   lanthorn.launchScreen.show();   // fades the launch view in
 *   lanthorn.launchScreen.hide();   // and out again
 *
 * A URL the application was opened with reaches the page's global
 * function handleOpenURL(url) after deviceready (the "HandleOpenURL" service
 * must be mapped, normally as a start-up plugin).
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('launch.js: load lanthorn.js first');
  if (lanthorn.launchScreen) return;

  function send(action) {
    // The host answers nothing: the fade simply starts.
    lanthorn.exec(null, null, 'LaunchScreen', action, []);
  }

  lanthorn.launchScreen = {
    show: function () { send('show'); },
    hide: function () { send('hide'); },
  };
})(typeof window !== 'undefined' ? window : globalThis);
