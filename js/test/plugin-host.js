'use strict';

// A page with lanthorn.js and plugin scripts loaded, and a stand-in host that
// answers each posted command from a responder, as the native host would:
// asynchronously, through nativeCallback.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const JS = path.join(__dirname, '..');

function hostPage(scripts, respond = () => undefined) {
  const posted = [];
  const document = new EventTarget();
  document.readyState = 'loading';
  const sandbox = {
    document,
    Event,
    EventTarget,
    setTimeout,
    clearTimeout,
    console: { error() {}, warn() {}, log() {} },
    webkit: {
      messageHandlers: {
        lanthorn: {
          postMessage(message) {
            const [id, service, action, args] = structuredClone(message);
            if (service === 'LanthornBridge') return; // the page side's announcement
            posted.push({ service, action, args });
            const answer = respond(service, action, args);
            if (!answer || id === 'INVALID') return;
            const { status, message: body = null, keep = 0 } = answer;
            setTimeout(() => vm.runInContext(
              `lanthorn.require('lanthorn/exec').nativeCallback('${id}',${status},${JSON.stringify(body)},${keep}, 0)`, ctx), 0);
          },
        },
      },
    },
  };
  const ctx = vm.createContext(sandbox);
  vm.runInContext('globalThis.window = globalThis;', ctx);
  for (const file of ['lanthorn.js', ...scripts]) {
    // Plugin scripts are given by absolute path (they live in their plugin's folder).
    vm.runInContext(fs.readFileSync(path.resolve(JS, file), 'utf8'), ctx, { filename: file });
  }
  return {
    ctx,
    posted,
    get lanthorn() { return ctx.lanthorn; },
    domReady() {
      document.readyState = 'interactive';
      document.dispatchEvent(new Event('DOMContentLoaded'));
    },
  };
}

// Objects made in the page's realm, as plain objects of this one.
const plain = (value) => JSON.parse(JSON.stringify(value));
const ok = (message) => ({ status: 1, message });
const error = (message) => ({ status: 9, message });

module.exports = { hostPage, ok, error, plain };
