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

  it('rejects with NativeStorageErrors: item codes, typed texts, the host value on detail', async () => {
    const p = storagePage();
    const ns = p.lanthorn.nativeStorage;
    p.store.set('raw', 'not json');
    // [call, action, code, message, host value]
    const cases = [
      [() => ns.setItem('k', undefined), 'setItem', ns.NULL_REFERENCE, 'The key or value was null', 3],
      [() => ns.getItem(null), 'getItem', ns.NULL_REFERENCE, 'The key or value was null', 3],
      [() => ns.getItem('missing'), 'getItem', ns.ITEM_NOT_FOUND, 'No item under this key', 2],
      [() => ns.getItem('raw'), 'getItem', ns.JSON_ERROR, 'The stored text is not JSON', 'not json'],
      [() => ns.putInt(null, 1), 'putInt', null, 'Reference was null', 'Reference was null'],
      [() => ns.initWithSuiteName(null), 'initWithSuiteName', null, 'Reference or SuiteName was null', 'Reference or SuiteName was null'],
      [() => ns.getDouble('k'), 'getDouble', null, 'unexpected getDouble', 'unexpected getDouble'],
    ];
    for (const [run, action, code, message, detail] of cases) {
      const e = await run().then(() => assert.fail('resolved'), (x) => x);
      assert.ok(e instanceof ns.NativeStorageError && e instanceof p.lanthorn.LanthornError, message);
      assert.deepEqual([e.name, e.service, e.action, e.code, e.message, e.detail],
        ['NativeStorageError', 'NativeStorage', action, code, message, detail]);
    }
    // A text on an item action (the service missing) keeps code 1 and is the message.
    const missing = hostPage([SCRIPT], () => error('Class not found: NativeStorage'));
    await assert.rejects(missing.lanthorn.nativeStorage.getItem('k'),
      { name: 'NativeStorageError', code: 1, message: 'Class not found: NativeStorage', action: 'getItem' });
  });

  it('passes typed calls through to the host', async () => {
    const p = storagePage();
    const ns = p.lanthorn.nativeStorage;
    assert.equal(await ns.putInt('n', '42'), 42);
    assert.equal(await ns.initWithSuiteName('group.example'), undefined);
    assert.deepEqual(plain(p.posted.map((c) => [c.action, c.args])), [
      ['putInt', ['n', '42']],
      ['initWithSuiteName', ['group.example']],
    ]);
  });
});
