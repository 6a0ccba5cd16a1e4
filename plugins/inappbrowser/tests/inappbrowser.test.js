'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { hostPage, ok, error, plain } = require('../../../js/test/plugin-host');

const SCRIPT = path.join(__dirname, '..', 'inappbrowser.js');

describe('lanthorn.inAppBrowser', () => {
  it('opens with url, target and options, defaulting to _self', () => {
    const p = hostPage([SCRIPT]);
    p.lanthorn.inAppBrowser.open('https://example.org/', '_blank', 'location=no');
    p.lanthorn.inAppBrowser.open('page.html');
    assert.deepEqual(plain(p.posted.map((c) => [c.service, c.action, c.args])), [
      ['InAppBrowser', 'open', ['https://example.org/', '_blank', 'location=no']],
      ['InAppBrowser', 'open', ['page.html', '_self', '']],
    ]);
  });

  it('hands events to the listeners of their type, errors included', async () => {
    const p = hostPage([SCRIPT], (service, action) => (action === 'open'
      ? { status: 9, message: { type: 'loaderror', url: 'http://x/', code: -1, message: 'refused' }, keep: 1 } : undefined));
    const ref = p.lanthorn.inAppBrowser.open('http://x/', '_blank');
    const seen = await new Promise((resolve) => {
      ref.addEventListener('loadstop', () => resolve('wrong type'));
      ref.addEventListener('loaderror', resolve);
    });
    assert.deepEqual(plain(seen), { type: 'loaderror', url: 'http://x/', code: -1, message: 'refused' });
  });

  it('maps code and file injections to their actions and resolves with the host array', async () => {
    const p = hostPage([SCRIPT], (service, action) => (action === 'injectScriptCode' ? ok([2]) : ok([])));
    const ref = p.lanthorn.inAppBrowser.open('http://x/', '_blank');
    assert.deepEqual(plain(await ref.executeScript({ code: '1+1' })), [2]);
    assert.deepEqual(plain(await ref.executeScript({ file: 'a.js' })), []);
    assert.deepEqual(plain(await ref.insertCSS({ code: 'b{}' })), []);
    assert.deepEqual(plain(await ref.insertCSS({ file: 'a.css' })), []);
    assert.deepEqual(p.posted.slice(1).map((c) => c.action),
      ['injectScriptCode', 'injectScriptFile', 'injectStyleCode', 'injectStyleFile']);
    await assert.rejects(ref.executeScript({}), (e) => e.name === 'TypeError');
  });
});

describe('lanthorn.safariViewController', () => {
  it('resolves show on the first event and rejects with the host message', async () => {
    const p = hostPage([SCRIPT], (service, action, args) => (args[0] && args[0].url === 'ftp://x'
      ? error('url must start with http or https') : ok({ event: 'opened' })));
    const events = [];
    assert.deepEqual(plain(await p.lanthorn.safariViewController.show({ url: 'https://x/' }, (e) => events.push(e))),
      { event: 'opened' });
    assert.equal(events.length, 1);
    await assert.rejects(p.lanthorn.safariViewController.show({ url: 'ftp://x' }),
      (e) => e.message === 'url must start with http or https' && e.service === 'SafariViewController');
  });
});
