'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { hostPage, ok, error, plain } = require('../../../js/test/plugin-host');

const SCRIPT = path.join(__dirname, '..', 'nativestorage.js');

// A host backed by a Map, answering as the NativeStorage plugin does.
function storagePage() {
  const store = new Map();
  const page = hostPage([SCRIPT], (service, action, [key, value]) => {
    assert.equal(service, 'NativeStorage');
    switch (action) {
      case 'setItem':
        if (key == null || value == null) return error(3);
        store.set(key, value);
        return ok(value);
      case 'getItem':
        if (key == null) return error(3);
        return store.has(key) ? ok(store.get(key)) : error(2);
      case 'remove': store.delete(key); return { status: 1 };
      case 'keys': return ok([...store.keys()]);
      case 'clear': store.clear(); return { status: 1 };
      case 'initWithSuiteName': return key ? { status: 0 } : error('Reference or SuiteName was null');
      case 'putInt': return key == null ? error('Reference was null') : ok(Math.trunc(Number(value)));
      default: return error('unexpected ' + action);
    }
  });
  page.store = store;
  return page;
}

describe('lanthorn.nativeStorage', () => {
  it('keeps items as JSON text and reads them back', async () => {
    const p = storagePage();
    const ns = p.lanthorn.nativeStorage;
    const value = { theme: 'dark', sizes: [1, 2.5], on: true };
    assert.equal(await ns.setItem('settings', value), value);
    assert.equal(p.store.get('settings'), JSON.stringify(value));
    assert.deepEqual(plain(await ns.getItem('settings')), value);
    assert.deepEqual(plain(await ns.keys()), ['settings']);
    await ns.removeItem('settings');
    await assert.rejects(ns.getItem('settings'), { name: 'NativeStorageError', code: ns.ITEM_NOT_FOUND });
  });

  it('reports the item error codes', async () => {
    const p = storagePage();
    const ns = p.lanthorn.nativeStorage;
    await assert.rejects(ns.setItem('k', undefined), { code: ns.NULL_REFERENCE });
    await assert.rejects(ns.getItem(null), { code: ns.NULL_REFERENCE });
    p.store.set('raw', 'not json');
    await assert.rejects(ns.getItem('raw'), { code: ns.JSON_ERROR });
  });

  it('passes typed calls through and rejects with the host text', async () => {
    const p = storagePage();
    const ns = p.lanthorn.nativeStorage;
    assert.equal(await ns.putInt('n', '42'), 42);
    await assert.rejects(ns.putInt(null, 1), { name: 'NativeStorageError', message: 'Reference was null' });
    assert.equal(await ns.initWithSuiteName('group.example'), undefined);
    await assert.rejects(ns.initWithSuiteName(null), { message: 'Reference or SuiteName was null' });
    assert.deepEqual(plain(p.posted.slice(-2).map((c) => [c.action, c.args])), [
      ['initWithSuiteName', ['group.example']],
      ['initWithSuiteName', [null]],
    ]);
  });
});
