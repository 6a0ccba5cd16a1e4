'use strict';

// Reads what a page script's .d.ts declares: its interfaces (by namespace
// path, merged declarations joined) with their member names and member types,
// enough to compare them with the script and the action tables. Written for
// declaration files: namespaces, interfaces, type aliases, functions, vars.

function tokenize(text) {
  const tokens = [];
  const re = /\s+|\/\/[^\n]*|\/\*[\s\S]*?\*\/|'(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*"|`(?:[^`\\]|\\.)*`|=>|\.\.\.|[A-Za-z_$][\w$]*|\d[\w.]*|[^\s]/gy;
  let m;
  while ((m = re.exec(text)) !== null) {
    if (m[0] === '') break;
    if (/^\s|^\/\/|^\/\*/.test(m[0])) continue;
    tokens.push(m[0]);
  }
  if (re.lastIndex !== 0 && re.lastIndex < text.length) throw new Error(`cannot read the declarations near "${text.slice(re.lastIndex, re.lastIndex + 30)}"`);
  return tokens;
}

const OPEN = { '{': '}', '(': ')', '[': ']', '<': '>' };
const CLOSE = new Set(Object.values(OPEN));

// Index just past the group that opens at `i`.
function skipGroup(tokens, i) {
  const stack = [];
  for (; i < tokens.length; i++) {
    const t = tokens[i];
    if (OPEN[t]) stack.push(OPEN[t]);
    else if (CLOSE.has(t)) {
      if (stack.pop() !== t) throw new Error(`unbalanced "${t}" in the declarations`);
      if (stack.length === 0) return i + 1;
    }
  }
  throw new Error('unterminated group in the declarations');
}

// Index of the next `;` or `,` (or `end`) at the top level from `i`.
function skipToSeparator(tokens, i, end) {
  while (i < end && tokens[i] !== ';' && tokens[i] !== ',') {
    i = OPEN[tokens[i]] ? skipGroup(tokens, i) : i + 1;
  }
  return i;
}

const unquote = (t) => (/^['"]/.test(t) ? t.slice(1, -1) : t);

// Members of an object type whose body is tokens[start, end):
// [{ name, optional, type, returns }], type being a property's type tokens and
// returns a method's return type tokens.
function readMembers(tokens, start, end) {
  const members = [];
  let i = start;
  while (i < end) {
    if (tokens[i] === ';' || tokens[i] === ',') { i++; continue; }
    let j = i;
    if (tokens[j] === 'readonly' && tokens[j + 1] !== ':' && tokens[j + 1] !== '?' && tokens[j + 1] !== '(') j++;
    const name = tokens[j];
    const after = skipToSeparator(tokens, j, end);
    if (name === '[' || name === '(' || name === 'new' || name === '<') { i = after; continue; }
    let k = j + 1;
    const optional = tokens[k] === '?';
    if (optional) k++;
    let type = null;
    let returns = null;
    if (tokens[k] === ':') {
      type = tokens.slice(k + 1, after);
    } else {
      if (tokens[k] === '<') k = skipGroup(tokens, k);
      if (tokens[k] === '(') k = skipGroup(tokens, k);
      if (tokens[k] === ':') returns = tokens.slice(k + 1, after);
    }
    members.push({ name: unquote(name), optional, type, returns });
    i = after;
  }
  return members;
}

// { interfaces: Map<qualified name, {members, extends}>, types: Map<qualified name, tokens> }
function readDeclarations(text) {
  const tokens = tokenize(text);
  const interfaces = new Map();
  const aliases = new Map();
  function walk(start, end, namespace) {
    let i = start;
    while (i < end) {
      const t = tokens[i];
      if (t === 'declare' || t === 'export') { i++; continue; }
      if (t === 'namespace' || t === 'module') {
        let j = i + 1;
        const parts = [];
        while (tokens[j] !== '{') { if (tokens[j] !== '.') parts.push(unquote(tokens[j])); j++; }
        const close = skipGroup(tokens, j);
        walk(j + 1, close - 1, namespace.concat(parts));
        i = close;
      } else if (t === 'interface') {
        const name = namespace.concat(tokens[i + 1]).join('.');
        let j = i + 2;
        if (tokens[j] === '<') j = skipGroup(tokens, j);
        const bases = [];
        if (tokens[j] === 'extends') {
          j++;
          let base = '';
          while (tokens[j] !== '{') {
            if (tokens[j] === '<') { j = skipGroup(tokens, j); continue; }
            if (tokens[j] === ',') { bases.push(base); base = ''; } else base += tokens[j];
            j++;
          }
          bases.push(base);
        }
        const close = skipGroup(tokens, j);
        const entry = interfaces.get(name) || { name, namespace, members: [], bases: [] };
        entry.members.push(...readMembers(tokens, j + 1, close - 1));
        entry.bases.push(...bases);
        interfaces.set(name, entry);
        i = close;
      } else if (t === 'type') {
        const name = namespace.concat(tokens[i + 1]).join('.');
        let j = i + 2;
        if (tokens[j] === '<') j = skipGroup(tokens, j);
        const stop = skipToSeparator(tokens, j + 1, end);
        aliases.set(name, { namespace, type: tokens.slice(j + 1, stop) });
        i = stop + 1;
      } else if (OPEN[t]) {
        i = skipGroup(tokens, i);
      } else {
        i++;
      }
    }
  }
  walk(0, tokens.length, []);
  return { interfaces, aliases };
}

// The interface a type names (a single reference like `Lanthorn.Keyboard.Api`,
// `Http.Api` or `Http.RequestPromise<T>`, resolved from `namespace` outwards);
// null for any other type.
function resolveInterface(decls, type, namespace) {
  if (!type || type.length === 0) return null;
  // Type arguments name no other interface: Name<T> is Name.
  const open = type.indexOf('<');
  if (open > 0 && skipGroup(type, open) === type.length) type = type.slice(0, open);
  const ref = [];
  for (let i = 0; i < type.length; i++) {
    if (i % 2 === 0 && /^[A-Za-z_$][\w$]*$/.test(type[i])) ref.push(type[i]);
    else if (i % 2 === 1 && type[i] === '.') continue;
    else return null;
  }
  for (let n = namespace.length; n >= 0; n--) {
    const name = namespace.slice(0, n).concat(ref).join('.');
    if (decls.interfaces.has(name)) return decls.interfaces.get(name);
    if (decls.aliases.has(name)) {
      const alias = decls.aliases.get(name);
      return resolveInterface(decls, alias.type, alias.namespace);
    }
  }
  return null;
}

// Members of an interface with those of its bases declared in the same file:
// Map name -> { optional }. Bases from elsewhere (Promise, Error) add nothing.
function memberNames(decls, iface, seen = new Set()) {
  const names = new Map();
  if (seen.has(iface.name)) return names;
  seen.add(iface.name);
  for (const m of iface.members) names.set(m.name, { optional: m.optional && (names.get(m.name) || m).optional });
  for (const base of iface.bases) {
    const b = resolveInterface(decls, tokenize(base), iface.namespace);
    if (b) for (const [n, m] of memberNames(decls, b, seen)) if (!names.has(n)) names.set(n, m);
  }
  return names;
}

function memberType(decls, iface, name, seen = new Set()) {
  if (seen.has(iface.name)) return undefined;
  seen.add(iface.name);
  const own = iface.members.find((m) => m.name === name);
  if (own) return { type: own.type, returns: own.returns, namespace: iface.namespace };
  for (const base of iface.bases) {
    const b = resolveInterface(decls, tokenize(base), iface.namespace);
    const found = b && memberType(decls, b, name, seen);
    if (found) return found;
  }
  return undefined;
}

// Service name -> Set of action names, from `interface Services` in namespace Lanthorn.
function declaredServices(decls) {
  const services = new Map();
  const iface = decls.interfaces.get('Lanthorn.Services');
  if (!iface) return services;
  for (const member of iface.members) {
    const type = member.type || [];
    if (type[0] !== '{' || skipGroup(type, 0) !== type.length) {
      throw new Error(`Services.${member.name}: write its actions as an object type { action: Call<...>; }`);
    }
    services.set(member.name, new Set(readMembers(type, 1, type.length - 1).map((m) => m.name)));
  }
  return services;
}

module.exports = { readDeclarations, resolveInterface, memberNames, memberType, declaredServices };
