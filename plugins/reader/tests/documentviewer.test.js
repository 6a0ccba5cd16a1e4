'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { hostPage, ok, error, plain } = require('../../../js/test/plugin-host');

const SCRIPT = path.join(__dirname, '..', 'documentviewer.js');

describe('lanthorn.documentViewer', () => {
  it('sends the url, options and handlers as one argument object', async () => {
    const p = hostPage([SCRIPT], (service, action) => (action === 'viewDocument' ? { status: 1, message: { status: 1 }, keep: 1 } : undefined));
    const shown = new Promise((resolve) => p.lanthorn.documentViewer.viewDocument('a.pdf', { page: 2 }, { onShow: resolve },
      [{ pattern: '^mailto:', close: true }]));
    await shown;
    assert.deepEqual(plain(p.posted[0]), {
      service: 'DocumentViewer', action: 'viewDocument',
      args: [{ url: 'a.pdf', options: { page: 2 }, linkHandlers: [{ pattern: '^mailto:', close: true }] }],
    });
  });

  it('answers canViewDocument with a boolean and defaults the content type', async () => {
    const p = hostPage([SCRIPT], (service, action, args) => ok({ status: args[0].url === 'yes.pdf' ? 1 : 0 }));
    assert.equal(await p.lanthorn.documentViewer.canViewDocument('yes.pdf'), true);
    assert.equal(await p.lanthorn.documentViewer.canViewDocument('no.pdf'), false);
    assert.equal(plain(p.posted[0]).args[0].contentType, 'application/pdf');
  });

  it('reports errors and unopenable files to onError', async () => {
    const p = hostPage([SCRIPT], (service, action, args) =>
      args[0].url === '' ? error({ code: 1 }) : { status: 0, message: null });
    const missing = await new Promise((resolve) => p.lanthorn.documentViewer.viewDocument('', {}, { onError: resolve }));
    assert.deepEqual(plain(missing), { code: 1 });
    const broken = await new Promise((resolve) => p.lanthorn.documentViewer.viewDocument('x.pdf', {}, { onError: resolve }));
    assert.equal(broken, null);
  });
});
