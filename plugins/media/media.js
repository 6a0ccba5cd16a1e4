/*
 * Page API of the "StreamingMedia" service. Load after lanthorn.js; defines
 * lanthorn.media.
 *
 *   lanthorn.media.playAudio('www/media/chime.ogg', { bgColor: '#203040' })
 *     .then((closedAtEnd) => console.log(closedAtEnd ? 'ended' : 'closed by the user'));
 *
 * A play resolves when the player closes: true at the end of playback
 * (with shouldAutoClose, the default), false when the user closed it
 * (Escape or the close button). It rejects with the player's text when
 * playback fails. With shouldAutoClose false the end leaves the player open
 * and the promise waits. stopAudio pauses, and the promise it returns takes
 * over that answer; a new play closes the previous player without one.
 */
(function (root) {
  'use strict';

  var lanthorn = root.lanthorn;
  if (!lanthorn) throw new Error('media.js: load lanthorn.js first');
  if (lanthorn.media) return;

  var SERVICE = 'StreamingMedia';

  function call(action, args) {
    return lanthorn.execPromise(SERVICE, action, args);
  }

  lanthorn.media = {
    playVideo: function (url, options) { return call('playVideo', [String(url), options || {}]); },
    playAudio: function (url, options) { return call('playAudio', [String(url), options || {}]); },
    stopAudio: function () { return call('stopAudio', []); }
  };
})(typeof window !== 'undefined' ? window : globalThis);
