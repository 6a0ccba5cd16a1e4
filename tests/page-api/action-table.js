'use strict';

// Reads the action tables of a plugin folder's classes from their C++ source:
// every addAction("name", ...) belongs to the class whose constructor (or class
// body) precedes it. An action marked `// host-internal: <reason>` on its line
// or the comment lines just above is for the host, not for the page script.
const fs = require('node:fs');
const path = require('node:path');

const ADD_ACTION = /\baddAction\s*\(/g;
const ROOT = path.join(__dirname, '..', '..');
const MARK = /host-internal:\s*(.*?)\s*(?:\*\/)?\s*$/;

function sourcesOf(folder) {
  return fs.readdirSync(folder)
    .filter((name) => /\.(cpp|hpp)$/.test(name))
    .sort()
    .map((name) => path.join(folder, name));
}

// The same text with comments and string contents blanked (positions kept), so
// code is matched only where it is code.
function codeOnly(text) {
  return text.replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\/|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'/g, (m) => {
    if (m[0] === '"' || m[0] === "'") return m[0] + m.slice(1, -1).replace(/[^\n]/g, ' ') + m[0];
    return m.replace(/[^\n]/g, ' ');
  });
}

function lineAt(text, index) {
  return text.slice(0, index).split('\n').length;
}

// The reason given by a host-internal mark on the line of `index` or on the
// comment lines right above it; null without one.
function hostInternalReason(lines, line) {
  const own = lines[line - 1].match(/\/\/.*$/);
  if (own && MARK.test(own[0])) return own[0].match(MARK)[1];
  for (let l = line - 2; l >= 0 && /^\s*(\/\/|\/?\*)/.test(lines[l]); l--) {
    const m = lines[l].match(MARK);
    if (m) return m[1];
  }
  return null;
}

// { Class: [{ name, file, hostInternal: reason|null }] } for `classes`;
// throws when an addAction cannot be read (a name that is no string literal,
// or outside any class).
function readActionTables(folder, classes) {
  const tables = Object.fromEntries(classes.map((c) => [c, []]));
  for (const file of sourcesOf(folder)) {
    const text = fs.readFileSync(file, 'utf8');
    const code = codeOnly(text);
    const lines = text.split('\n');
    const owners = [];
    for (const m of code.matchAll(/\b(\w+)::\1\s*\(/g)) owners.push({ at: m.index, name: m[1] });
    for (const m of code.matchAll(/\b(?:class|struct)\s+(\w+)\b[^;{]*\{/g)) owners.push({ at: m.index, name: m[1] });
    owners.sort((a, b) => a.at - b.at);
    for (const m of code.matchAll(ADD_ACTION)) {
      const line = lineAt(text, m.index);
      const where = `${path.relative(ROOT, file)}:${line}`;
      // The base class's own declaration of addAction is no registration.
      if (/\bvoid\s+$/.test(code.slice(Math.max(0, m.index - 40), m.index))) continue;
      const owner = owners.filter((o) => o.at < m.index).pop();
      if (!owner) {
        throw new Error(`${where}: addAction outside a class or constructor; ` +
          'the action table check cannot tell which class it belongs to');
      }
      // Another plugin built from the same folder.
      if (!(owner.name in tables)) continue;
      const literal = text.slice(m.index + m[0].length).match(/^\s*"((?:[^"\\]|\\.)*)"\s*,/);
      if (!literal) {
        throw new Error(`${where}: addAction's name is not a string literal; the action table check reads ` +
          'names as written');
      }
      tables[owner.name].push({ name: literal[1], file: where, hostInternal: hostInternalReason(lines, line) });
    }
  }
  return tables;
}

module.exports = { readActionTables };
