'use strict';

// Runs page scripts (after lanthorn.js) in a page of their own with a stand-in
// host that records every command and answers each with success, and learns
// what the scripts define (the properties they add to lanthorn and window) and
// which actions they can send: it calls every function it can reach from what
// they define, on the objects those calls return or resolve with too, with
// plain arguments, with the words the scripts spell out (modes and names they
// check arguments against) and with objects carrying each property the
// function was seen to read. Timers and answers run from one queue, drained turn by turn,
// so what is reached does not depend on the machine's speed.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const BRIDGE = path.join(__dirname, '..', '..', 'js', 'lanthorn.js');
const MAX_TASKS = 20000;
const VALUES = ['x', 1, true, 0, false, {}, []];

function makePage() {
  const tasks = [];
  const sent = [];
  const later = (fn, ...args) => { tasks.push(() => fn(...args)); return tasks.length; };
  const document = new EventTarget();
  document.readyState = 'complete';
  const sandbox = {
    document,
    Event,
    EventTarget,
    setTimeout: later,
    clearTimeout() {},
    setInterval: later,
    clearInterval() {},
    queueMicrotask,
    console: { error() {}, warn() {}, log() {}, info() {}, debug() {} },
    webkit: {
      messageHandlers: {
        lanthorn: {
          postMessage(message) {
            const [id, service, action] = JSON.parse(JSON.stringify(message));
            if (service === 'LanthornBridge') return;
            sent.push({ service, action });
            if (typeof id !== 'string' || id === 'INVALID') return;
            tasks.push(() => vm.runInContext(
              `lanthorn.require('lanthorn/exec').nativeCallback(${JSON.stringify(id)}, 1, {}, 0, 0)`, ctx));
          },
        },
      },
    },
  };
  const ctx = vm.createContext(sandbox);
  vm.runInContext('globalThis.window = globalThis;', ctx);
  return { ctx, tasks, sent, results: new Map() };
}

// Runs queued timers and answers until none is left (or a script keeps
// re-arming a timer), letting promise reactions run between them.
async function drain(page) {
  let ran = 0;
  await new Promise(setImmediate);
  while (page.tasks.length && ran < MAX_TASKS) {
    const task = page.tasks.shift();
    ran++;
    try { task(); } catch (e) { /* a script's own failure is not ours to judge */ }
    await new Promise(setImmediate);
  }
}

// An argument that records the properties a function reads from it.
function recordingArgument(reads) {
  return new Proxy({}, {
    get(target, key) {
      if (key === Symbol.toPrimitive) return () => 'x';
      if (typeof key !== 'string' || key === 'then' || key === 'toJSON') return undefined;
      reads.add(key);
      return undefined;
    },
    has(target, key) { if (typeof key === 'string') reads.add(key); return false; },
  });
}

function isObject(value) {
  return value !== null && (typeof value === 'object' || typeof value === 'function');
}

const BUILTINS = ['Object', 'Function', 'Array', 'Promise', 'Error', 'TypeError', 'ArrayBuffer', 'Uint8Array', 'Map',
  'Set', 'RegExp', 'Date', 'String', 'Number', 'Boolean', 'Event', 'EventTarget'];

// The prototypes of the built-in types of both realms: their members are not the scripts'.
function builtinPrototypes(page) {
  const out = new Set();
  for (const name of BUILTINS) {
    if (globalThis[name]) out.add(globalThis[name].prototype);
    const inPage = vm.runInContext(`typeof ${name} === 'function' ? ${name}.prototype : null`, page.ctx);
    if (inPage) out.add(inPage);
  }
  return out;
}

// The properties of `object` the scripts made: own and inherited, above the built-ins.
function scriptProperties(object, page) {
  const stop = page.builtins || (page.builtins = builtinPrototypes(page));
  const out = new Map();
  for (let o = object; o && !stop.has(o); o = Object.getPrototypeOf(o)) {
    for (const key of Object.getOwnPropertyNames(o)) {
      if (key === 'constructor' || out.has(key)) continue;
      if (typeof o === 'function' && ['length', 'name', 'prototype', 'arguments', 'caller'].includes(key)) continue;
      out.set(key, Object.getOwnPropertyDescriptor(o, key));
    }
  }
  return out;
}

function functionsOf(object, page) {
  return [...scriptProperties(object, page).values()].filter((d) => typeof d.value === 'function').map((d) => d.value);
}

const isThenable = (value) => isObject(value) && typeof value.then === 'function';

// The short word-like texts a script spells out: modes and names it checks
// its arguments against.
function wordsOf(sources) {
  const words = new Set();
  for (const text of sources) {
    for (const m of text.matchAll(/'([\w.-]{1,40})'|"([\w.-]{1,40})"/g)) words.add(m[1] || m[2]);
  }
  return [...words];
}

async function explore(page, roots, words) {
  const results = page.results;
  const seen = new Set();
  const shapes = new Map();
  const queue = [...roots];
  // Objects of one shape (prototype and methods) are explored twice at most:
  // a factory gives a new one on every call.
  const keep = (value) => {
    if (isThenable(value)) { Promise.resolve(value).then(keep, () => {}); return; }
    if (!isObject(value) || seen.has(value)) return;
    seen.add(value);
    const shape = [Object.getPrototypeOf(value), ...scriptProperties(value, page).keys()];
    const key = [...shapes.keys()].find((k) => k.length === shape.length && k.every((x, i) => x === shape[i])) || shape;
    const count = (shapes.get(key) || 0) + 1;
    shapes.set(key, count);
    if (count <= 2) queue.push(value);
  };
  const attempt = (fn, self, args) => {
    let result;
    try { result = Reflect.apply(fn, self, args); } catch (e) { return; }
    if (!results.has(fn)) results.set(fn, []);
    results.get(fn).push({ value: result, resolved: false });
    if (isThenable(result)) {
      Promise.resolve(result).then((value) => results.get(fn).push({ value, resolved: true }), () => {});
    }
    keep(result);
  };
  roots.forEach((r) => seen.add(r));
  while (queue.length) {
    const object = queue.shift();
    for (const fn of functionsOf(object, page)) {
      // Plain arguments first, then each property the function reads, one at a time.
      const reads = Array.from({ length: 6 }, () => new Set());
      attempt(fn, object, reads.map(recordingArgument));
      const plain = [[], ['x'], ['x', 'x'], ['x', {}], ['x', 'x', {}], [{}], [1], [true], ['x', ['x']], [['x'], 'x']];
      for (const args of plain) attempt(fn, object, args);
      for (const word of words) {
        attempt(fn, object, [word]);
        attempt(fn, object, ['x', word]);
      }
      reads.forEach((keys, at) => {
        for (const key of keys) {
          for (const value of VALUES) {
            const args = Array.from({ length: at + 1 }, () => 'x');
            args[at] = { [key]: value };
            attempt(fn, object, args);
          }
        }
      });
      if (functionsOf(fn, page).length) keep(fn);
      await drain(page);
    }
  }
}

// { defined: { lanthorn: {name: value}, window: {name: value} }, sent: [{service, action}],
//   page } where page.results maps each function called to what it returned
// ({ value, resolved: false }) and what that resolved with ({ value, resolved: true }).
async function explorePageScripts(scripts) {
  const page = makePage();
  vm.runInContext(fs.readFileSync(BRIDGE, 'utf8'), page.ctx, { filename: 'lanthorn.js' });
  await drain(page);
  const lanthornBefore = new Set(Object.getOwnPropertyNames(page.ctx.lanthorn));
  const windowBefore = new Set(Object.getOwnPropertyNames(page.ctx));
  const sources = scripts.map((script) => fs.readFileSync(script, 'utf8'));
  scripts.forEach((script, i) => vm.runInContext(sources[i], page.ctx, { filename: path.basename(script) }));
  await drain(page);
  const added = (object, before) => Object.fromEntries(
    Object.getOwnPropertyNames(object).filter((k) => !before.has(k)).map((k) => [k, object[k]]));
  const defined = { lanthorn: added(page.ctx.lanthorn, lanthornBefore), window: added(page.ctx, windowBefore) };
  await explore(page, [...Object.values(defined.lanthorn), ...Object.values(defined.window)].filter(isObject),
    wordsOf(sources));
  return { defined, sent: page.sent, page };
}

// Names of the members the scripts gave an object (own and inherited).
function runtimeMembers(value, page) {
  return new Set(scriptProperties(value, page).keys());
}

// Whether an object has behaviour of the scripts' making (not a plain record).
function hasScriptMethods(value, page) {
  return isObject(value) && functionsOf(value, page).length > 0;
}

module.exports = { explorePageScripts, runtimeMembers, hasScriptMethods };
