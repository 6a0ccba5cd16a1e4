'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { hostPage, ok } = require('../../../js/test/plugin-host');

const SCRIPT = path.join(__dirname, '..', 'email.js');

describe('lanthorn.email', () => {
  it('sends each call to the EmailComposer service', async () => {
    const p = hostPage([SCRIPT], (service, action) => {
      if (action === 'account' || action === 'client') return ok(true);
      if (action === 'open') return ok(null);
      return undefined;
    });
    const email = p.lanthorn.email;
    assert.equal(await email.isAvailable(), true);
    assert.equal(await email.hasClient(), true);
    assert.equal(await email.hasClient('x-mail'), true);
    assert.equal(await email.open({ app: 'mailto', to: ['a@b'] }), undefined);
    assert.deepEqual(p.posted.map((c) => [c.service, c.action, c.args]), [
      ['EmailComposer', 'account', []],
      ['EmailComposer', 'client', []],
      ['EmailComposer', 'client', ['x-mail']],
      ['EmailComposer', 'open', [{ app: 'mailto', to: ['a@b'] }]],
    ]);
  });

  it('writes base64: references from text and bytes', () => {
    const p = hostPage([SCRIPT]);
    p.ctx.btoa = btoa; // a browser's global
    const email = p.lanthorn.email;
    assert.equal(email.base64Attachment('note.txt', 'Hello'), 'base64:note.txt//SGVsbG8=');
    assert.equal(email.base64Attachment('é.txt', 'é'), 'base64:é.txt//w6k=');
    const bytes = new Uint8Array([0, 255, 1]);
    assert.equal(email.base64Attachment('b.bin', bytes.buffer), 'base64:b.bin//AP8B');
    assert.equal(email.base64Attachment('c.bin', bytes.subarray(1)), 'base64:c.bin///wE=');
  });
});
