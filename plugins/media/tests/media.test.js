'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { hostPage, ok, error } = require('../../../js/test/plugin-host');

const SCRIPT = path.join(__dirname, '..', 'media.js');

describe('lanthorn.media', () => {
  it('sends the plays with their options and settles with the end result', async () => {
    const p = hostPage([SCRIPT], (service, action) => {
      if (action === 'playVideo') return ok(true);
      if (action === 'playAudio') return error('Resource not found.');
      if (action === 'stopAudio') return ok(false);
      return undefined;
    });
    const media = p.lanthorn.media;
    assert.equal(await media.playVideo('www/clip.webm'), true);
    await assert.rejects(media.playAudio('missing.ogg', { bgColor: 'red' }),
      (e) => e instanceof p.lanthorn.LanthornError && e.message === 'Resource not found.');
    assert.equal(await media.stopAudio(), false);
    assert.deepEqual(p.posted.map((c) => [c.service, c.action, c.args]), [
      ['StreamingMedia', 'playVideo', ['www/clip.webm', {}]],
      ['StreamingMedia', 'playAudio', ['missing.ogg', { bgColor: 'red' }]],
      ['StreamingMedia', 'stopAudio', []],
    ]);
  });
});
