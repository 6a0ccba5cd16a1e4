/*
 * Page API of the "Keyboard" service. Load after lanthorn.js; defines
 * window.Keyboard (also lanthorn.keyboard).
 *
 *   window.addEventListener('keyboardWillShow', (e) => console.log(e.keyboardHeight));
 *   Keyboard.setResizeMode('body');
 *
 * Events on window: keyboardWillShow and keyboardDidShow (with
 * keyboardHeight), keyboardWillHide, keyboardDidHide. The host calls the
 * fireOn... functions; pages do not.
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('keyboard.js: load lanthorn.js first');
  if (lanthorn.keyboard) return;

  function send(action, args, success) { lanthorn.exec(success || null, null, 'Keyboard', action, args || []); }
  function fire(name, height) {
    if (typeof Event !== 'function' || !root.dispatchEvent) return;
    var event = new Event(name);
    if (height !== undefined) event.keyboardHeight = height;
    root.dispatchEvent(event);
  }

  var Keyboard = {
    isVisible: false,
    automaticScrollToTopOnHiding: false,
    fireOnShowing: function (height) { fire('keyboardWillShow', height); },
    fireOnShow: function (height) { Keyboard.isVisible = true; fire('keyboardDidShow', height); },
    fireOnHiding: function () { fire('keyboardWillHide'); },
    fireOnHide: function () {
      Keyboard.isVisible = false;
      fire('keyboardDidHide');
      if (Keyboard.automaticScrollToTopOnHiding && root.scrollTo) root.scrollTo(0, 0);
    },
    // Modes "body" and "fennel": the page's element gets the height left above the keyboard.
    fireOnResize: function (height, screenHeight, element) {
      if (!element || !element.style) return;
      element.style.height = height ? (screenHeight - height) + 'px' : null;
    },
    /** Resolves with whether the accessory bar is hidden (state only on the desktop). */
    hideFormAccessoryBar: function (hide, success) {
      var args = hide === undefined || hide === null ? [] : [hide ? 1 : 0];
      send('hideFormAccessoryBar', args, success || function () {});
    },
    hide: function () { send('hide'); },
    show: function () { /* the keyboard shows when an editable element takes focus */ },
    setResizeMode: function (mode) { send('setResizeMode', [String(mode)]); },
    setKeyboardStyle: function (style) { send('keyboardStyle', [String(style)]); },
    disableScroll: function (disable) { send('disableScroll', [!!disable]); },
  };

  lanthorn.keyboard = Keyboard;
  root.Keyboard = Keyboard;
})(typeof window !== 'undefined' ? window : globalThis);
