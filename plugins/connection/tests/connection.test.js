'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const vm = require('node:vm');
const { hostPage, ok, error, plain } = require('../../../js/test/plugin-host');

const SCRIPT = path.join(__dirname, '..', 'connection.js');

// A page whose host answers getConnectionInfo with `type` and can later
// send changes to the callback of any of those calls, as the host does.
function connectionPage(type = 'wifi') {
  const asked = [];
  let commands = 0;
  const p = hostPage([SCRIPT], (service, action) => {
    commands += 1;
    if (service !== 'Connection' || action !== 'getConnectionInfo') return undefined;
    // lanthorn.js numbers callbacks across services: the service name, then the count.
    asked.push(`Connection${commands}`);
    return type === null ? error('Class not found: Connection') : { status: 1, message: type, keep: 1 };
  });
  p.asked = asked;
  p.change = (to, id = asked[asked.length - 1]) => vm.runInContext(
    `lanthorn.require('lanthorn/exec').nativeCallback(${JSON.stringify(id)}, 1, ${JSON.stringify(to)}, 1, 0)`, p.ctx);
  return p;
}

const deviceReady = (p) => new Promise((resolve) => {
  p.ctx.document.addEventListener('deviceready', resolve);
  p.domReady();
});

describe('lanthorn.connection', () => {
  it('fills the type before deviceready', async () => {
    const p = connectionPage('4g');
    await deviceReady(p);
    assert.equal(p.lanthorn.connection.type, '4g');
    assert.equal(p.asked.length, 1);
  });

  it('still fires deviceready when the service is missing', async () => {
    const p = connectionPage(null);
    await deviceReady(p);
    assert.equal(p.lanthorn.connection.type, null);
    await assert.rejects(p.lanthorn.connection.getInfo(), (e) => e instanceof p.lanthorn.LanthornError &&
      e.message === 'Class not found: Connection' && e.detail === e.message && e.action === 'getConnectionInfo');
  });

  it('keeps the type current and tells listeners of changes only', async () => {
    const p = connectionPage('wifi');
    await deviceReady(p);
    const seen = [];
    const stop = p.lanthorn.connection.onChange((type) => seen.push(type));
    p.change('none');
    p.change('none');
    p.change('3g');
    assert.equal(p.lanthorn.connection.type, '3g');
    assert.deepEqual(seen, ['none', '3g']);
    stop();
    p.change('wifi');
    assert.equal(p.lanthorn.connection.type, 'wifi');
    assert.deepEqual(seen, ['none', '3g'], 'not after unsubscribing');
  });

  it('getInfo answers the current type and takes the change stream over', async () => {
    const p = connectionPage('wifi');
    await deviceReady(p);
    const seen = [];
    p.lanthorn.connection.onChange((type) => seen.push(type));
    assert.equal(await p.lanthorn.connection.getInfo(), 'wifi');
    assert.equal(p.asked.length, 2);
    p.change('2g');
    assert.deepEqual(seen, ['2g']);
    assert.equal(p.lanthorn.connection.type, '2g');
  });

  it('one failing listener does not keep the others from hearing', async () => {
    const p = connectionPage('wifi');
    await deviceReady(p);
    const seen = [];
    p.lanthorn.connection.onChange(() => { throw new Error('page bug'); });
    p.lanthorn.connection.onChange((type) => seen.push(type));
    p.change('none');
    assert.deepEqual(seen, ['none']);
    assert.throws(() => p.lanthorn.connection.onChange('not a function'), { name: 'TypeError' });
  });

  it('offers the seven type names', () => {
    const p = connectionPage();
    assert.deepEqual(Object.values(plain(p.lanthorn.connection.types)).sort(),
      ['2g', '3g', '4g', 'cellular', 'none', 'unknown', 'wifi']);
  });
});
