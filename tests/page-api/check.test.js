'use strict';

// The page API check on a small plugin folder of its own: the folder as it
// should be passes, and each kind of drift is reported.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { check } = require('./check');

const CPP = `#include "Greeter.hpp"

namespace ltn {

Greeter::Greeter(LTNWebViewEngineProtocol* engine) : LTNPlugin(engine) {
    addAction("hello", &Greeter::hello);
    addAction("open", &Greeter::open);
    // host-internal: the host window asks for it after a resize
    addAction("layout", &Greeter::layout);
}

}  // namespace ltn
`;

const JS = `(function (root) {
  'use strict';
  var lanthorn = root.lanthorn;
  function Session(name) { this.name = name; }
  Session.prototype.close = function () { return lanthorn.execPromise('Greeter', 'hello', ['bye ' + this.name]); };
  Session.prototype._private = function () {};
  lanthorn.greeter = {
    hello: function (name) { return lanthorn.execPromise('Greeter', 'hello', [String(name)]); },
    // Only a known mode sends: the check must find the word.
    open: function (mode) {
      if (mode !== 'window') return Promise.reject(new TypeError('unknown mode'));
      return lanthorn.execPromise('Greeter', 'open', [mode]).then(function () { return new Session(mode); });
    },
  };
})(globalThis);
`;

const DTS = `declare namespace Lanthorn.Greeter {
  interface Session {
    name: string;
    close(): Promise<string>;
  }
  interface Api {
    hello(name: string): Promise<string>;
    open(mode: 'window'): Promise<Session>;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly greeter: Lanthorn.Greeter.Api;
  }
  interface Services {
    Greeter: {
      hello: Call<[string], string>;
      open: Call<[string], void>;
    };
  }
}
`;

const CONFIG = '<widget><feature name="Greeter"><param name="ios-package" value="Greeter" /></feature></widget>';

async function problemsWith(edit = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-api-'));
  try {
    const files = { 'Greeter.cpp': CPP, 'greeter.js': JS, 'greeter.d.ts': DTS, 'config.xml': CONFIG };
    for (const [name, [from, to]] of Object.entries(edit)) {
      assert.ok(files[name].includes(from), `the fixture has ${from}`);
      files[name] = files[name].replace(from, to);
    }
    for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
    const { problems } = await check({
      folder: dir, classes: ['Greeter'], scripts: ['greeter.js', 'greeter.d.ts'],
      configFiles: [path.join(dir, 'config.xml')],
    });
    return problems.map((p) => p.replace(/^.*?Greeter\.cpp:\d+/, 'Greeter.cpp'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

describe('page API check', () => {
  it('passes the folder as it should be', async () => {
    assert.deepEqual(await problemsWith(), []);
  });

  const drifts = [
    ['the script sends an action the table lacks', { 'greeter.js': ["'Greeter', 'hello', [String", "'Greeter', 'greet', [String"] },
      /sends Greeter\.greet, which Greeter's action table lacks/],
    ['a table action the script never sends', { 'Greeter.cpp': ['    addAction("open"', '    addAction("wave", &Greeter::wave);\n    addAction("open"'] },
      /Greeter registers Greeter\.wave, which greeter\.js never sends/],
    ['a host-internal action the script sends', { 'greeter.js': ["'Greeter', 'open', [mode]", "'Greeter', 'layout', [mode]"] },
      /Greeter\.layout is marked host-internal but greeter\.js sends it/],
    ['a host-internal mark without a reason', { 'Greeter.cpp': ['host-internal: the host window asks for it after a resize', 'host-internal:'] },
      /Greeter\.layout is marked host-internal without a reason/],
    ['Services lacks a table action', { 'greeter.d.ts': ['      open: Call<[string], void>;\n', ''] },
      /Services\.Greeter lacks open/],
    ['Services declares a host-internal action', { 'greeter.d.ts': ['      open: Call', '      layout: Call<[], void>;\n      open: Call'] },
      /Services\.Greeter declares layout, which the action table lacks/],
    ['the Api declares a member the script lacks', { 'greeter.d.ts': ['    hello(name', '    wave(): void;\n    hello(name'] },
      /Lanthorn\.Greeter\.Api declares wave, which lanthorn\.greeter lacks/],
    ['the script defines a member the Api lacks', { 'greeter.js': ['    hello: function', '    wave: function () {},\n    hello: function'] },
      /lanthorn\.greeter has wave, which Lanthorn\.Greeter\.Api does not declare/],
    ['the script defines a bridge member Bridge lacks', { 'greeter.js': ['  lanthorn.greeter = {', '  lanthorn.greeting = {};\n  lanthorn.greeter = {'] },
      /defines lanthorn\.greeting, which Lanthorn\.Bridge does not declare/],
    ['a resolved object differs from its interface', { 'greeter.d.ts': ['    name: string;\n', '    name: string;\n    reopen(): void;\n'] },
      /Lanthorn\.Greeter\.Session declares reopen, which lanthorn\.greeter\.open\(\) \(resolved\) lacks/],
    ['a service no config.xml maps', { 'config.xml': ['value="Greeter"', 'value="Other"'] },
      /Greeter has page actions \(hello, open\) but no config\.xml/],
  ];
  for (const [name, edit, expected] of drifts) {
    it(`reports ${name}`, async () => {
      const problems = await problemsWith(edit);
      assert.ok(problems.some((p) => expected.test(p)), `expected ${expected}, got:\n${problems.join('\n')}`);
    });
  }

  it('refuses an action name it cannot read', async () => {
    await assert.rejects(problemsWith({ 'Greeter.cpp': ['addAction("hello",', 'addAction(kHello,'] }),
      /addAction's name is not a string literal/);
  });
});
