// The media section of the showcase: a short sound and a short video that
// ship with the showcase, played full-window (lanthorn.media).
(function () {
  'use strict';

  showcase.section('media', 'Streaming media', function (card) {
    var el = showcase.el;
    var status = el('p', { text: 'Space pauses, the arrow keys seek, f fills the screen, Escape closes.' });
    var sound = el('button', { text: 'Play a sound' });
    var video = el('button', { text: 'Play a video' });
    card.appendChild(el('p', {}, [sound, video]));
    card.appendChild(status);

    function report(promise) {
      promise.then(function (ended) {
        showcase.setStatus(status, ended ? 'Played to the end.' : 'Closed.', 'ok');
      }, function (e) {
        showcase.setStatus(status, 'Failed: ' + e.message, 'bad');
      });
    }
    sound.addEventListener('click', function () {
      report(lanthorn.media.playAudio('www/media/chime.wav', { bgColor: '#1d3557' }));
    });
    video.addEventListener('click', function () {
      report(lanthorn.media.playVideo('www/media/clip.ogv'));
    });
  });
})();
