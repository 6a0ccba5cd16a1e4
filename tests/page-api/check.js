'use strict';

// The page API check of one plugin (ltn_add_plugin registers it as the ctest
// entry page-api-<plugin>):
//
//   node tests/page-api/check.js PLUGIN_FOLDER --classes CLASS... [--scripts FILE...]
//
// PAGE_API_VERBOSE=1 lists each object it compared with an interface.
//
// The C++ action tables are the truth. It fails when the page scripts send an
// action no table has, when a table's action is never sent by them (unless it
// is marked `// host-internal: <reason>`), when the .d.ts's Services entries
// differ from the tables, or when its Bridge and Window members and the
// interfaces they name differ from what the scripts define.
const fs = require('node:fs');
const path = require('node:path');
const { readActionTables } = require('./action-table');
const { readDeclarations, resolveInterface, memberNames, memberType, declaredServices } = require('./declarations');
const { explorePageScripts, runtimeMembers, hasScriptMethods } = require('./page-explorer');

const ROOT = path.join(__dirname, '..', '..');

function parseArguments(argv) {
  const out = { folder: argv[0], classes: [], scripts: [] };
  let list = null;
  for (const arg of argv.slice(1)) {
    if (arg === '--classes') list = out.classes;
    else if (arg === '--scripts') list = out.scripts;
    else if (list) list.push(arg);
    else throw new Error(`unexpected argument ${arg}`);
  }
  if (!out.folder || out.classes.length === 0) {
    throw new Error('usage: check.js PLUGIN_FOLDER --classes CLASS... [--scripts FILE...]');
  }
  return out;
}

// The config.xml files of the showcase and the end-to-end applications.
function configFilesOfRepository() {
  const files = [];
  const collect = (dir) => {
    if (!fs.existsSync(dir)) return;
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) collect(full);
      else if (entry.name === 'config.xml') files.push(full);
    }
  };
  collect(path.join(ROOT, 'examples'));
  collect(path.join(ROOT, 'tests', 'e2e'));
  return files;
}

// Class -> the service names the config.xml files give it.
function serviceNamesOfClasses(files) {
  const names = new Map();
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8').replace(/<!--[\s\S]*?-->/g, '');
    for (const m of text.matchAll(/<feature\s+name="([^"]+)"\s*>([\s\S]*?)<\/feature>/g)) {
      const cls = m[2].match(/<param\s+name="ios-package"\s+value="([^"]+)"/);
      if (!cls) continue;
      if (!names.has(cls[1])) names.set(cls[1], new Map());
      names.get(cls[1]).set(m[1], path.relative(ROOT, file));
    }
  }
  return names;
}

const list = (items) => [...items].sort().join(', ') || 'none';

async function check({ folder, classes, scripts, configFiles = configFilesOfRepository() }) {
  const problems = [];
  const tables = readActionTables(folder, classes);
  const pageScripts = scripts.filter((s) => s.endsWith('.js')).map((s) => path.resolve(folder, s));
  const declarationFiles = scripts.filter((s) => s.endsWith('.d.ts')).map((s) => path.resolve(folder, s));

  // Service -> { cls, actions: Map(name -> entry) } for classes the page can reach.
  const services = new Map();
  const configNames = serviceNamesOfClasses(configFiles);
  for (const cls of classes) {
    const pageActions = tables[cls].filter((a) => a.hostInternal === null);
    for (const a of tables[cls]) {
      if (a.hostInternal === '') problems.push(`${a.file}: ${cls}.${a.name} is marked host-internal without a reason`);
    }
    if (pageActions.length === 0) continue;
    const names = configNames.get(cls);
    if (!names || names.size !== 1) {
      problems.push(names
        ? `${cls} is mapped under several service names (${list(names.keys())}); a class has one`
        : `${cls} has page actions (${list(pageActions.map((a) => a.name))}) but no config.xml (examples/, tests/e2e/) maps it to a service`);
      continue;
    }
    const [service] = names.keys();
    services.set(service, { cls, actions: new Map(pageActions.map((a) => [a.name, a])), table: tables[cls] });
  }

  // What the scripts send and define.
  const { defined, sent, page } = await explorePageScripts(pageScripts);
  const scriptNames = list(pageScripts.map((s) => path.basename(s)));
  const sentActions = new Map();
  for (const { service, action } of sent) {
    if (!sentActions.has(service)) sentActions.set(service, new Set());
    sentActions.get(service).add(action);
  }
  for (const [service, actions] of sentActions) {
    const owner = services.get(service);
    if (!owner) {
      problems.push(`${scriptNames} send${pageScripts.length > 1 ? '' : 's'} to service "${service}" (${list(actions)}), which no class of this plugin serves`);
      continue;
    }
    for (const action of actions) {
      const entry = owner.table.find((a) => a.name === action);
      if (!entry) problems.push(`${scriptNames}: sends ${service}.${action}, which ${owner.cls}'s action table lacks`);
      else if (entry.hostInternal !== null) problems.push(`${entry.file}: ${service}.${action} is marked host-internal but ${scriptNames} sends it`);
    }
  }
  for (const [service, { cls, actions }] of services) {
    for (const [name, entry] of actions) {
      if (!(sentActions.get(service) || new Set()).has(name)) {
        problems.push(`${entry.file}: ${cls} registers ${service}.${name}, which ${scriptNames || 'no page script'} never sends ` +
          '(call it from the page script, or mark it "// host-internal: <reason>")');
      }
    }
  }

  // The declarations.
  const decls = readDeclarations(declarationFiles.map((f) => fs.readFileSync(f, 'utf8')).join('\n'));
  const dtsNames = list(declarationFiles.map((f) => path.basename(f)));
  const declared = declaredServices(decls);
  for (const [service, { actions }] of services) {
    const entries = declared.get(service);
    if (!entries) { problems.push(`${dtsNames}: Lanthorn.Services has no entry for ${service}`); continue; }
    const missing = [...actions.keys()].filter((a) => !entries.has(a));
    const extra = [...entries].filter((a) => !actions.has(a));
    if (missing.length) problems.push(`${dtsNames}: Services.${service} lacks ${list(missing)}`);
    if (extra.length) problems.push(`${dtsNames}: Services.${service} declares ${list(extra)}, which the action table lacks (or marks host-internal)`);
  }
  for (const service of declared.keys()) {
    if (!services.has(service)) problems.push(`${dtsNames}: Services.${service} is no service of this plugin's classes`);
  }

  // The interface a method's declared return type names, and whether it is a
  // promise of it.
  function returned(t) {
    if (!t || !t.returns) return null;
    const r = t.returns;
    if (r[0] === 'Promise' && r[1] === '<' && r[r.length - 1] === '>') {
      const target = resolveInterface(decls, r.slice(2, -1), t.namespace);
      return target && { target, resolved: true };
    }
    const target = resolveInterface(decls, r, t.namespace);
    return target && { target, resolved: false };
  }

  const compared = new Set();
  function compare(label, value, iface) {
    const key = `${iface.name}@${label}`;
    if (compared.has(key)) return;
    compared.add(key);
    if (process.env.PAGE_API_VERBOSE) console.log(`  ${label} ~ ${iface.name}`);
    const actual = runtimeMembers(value, page);
    const wanted = memberNames(decls, iface);
    const missing = [...wanted].filter(([n, m]) => !m.optional && !actual.has(n)).map(([n]) => n);
    // A leading underscore marks a script's private member.
    const extra = [...actual].filter((n) => !wanted.has(n) && !n.startsWith('_'));
    if (missing.length) problems.push(`${dtsNames}: ${iface.name} declares ${list(missing)}, which ${label} lacks`);
    if (extra.length) problems.push(`${dtsNames}: ${label} has ${list(extra)}, which ${iface.name} does not declare`);
    for (const name of wanted.keys()) {
      if (!actual.has(name)) continue;
      const inner = value[name];
      const t = memberType(decls, iface, name);
      if (inner !== null && typeof inner === 'object' && typeof inner.then !== 'function') {
        const nested = t && resolveInterface(decls, t.type, t.namespace);
        if (nested) compare(`${label}.${name}`, inner, nested);
      } else if (typeof inner === 'function') {
        // Objects with methods that a method returns (or resolves with); host
        // records passed through are the host's, not the script's.
        const r = returned(t);
        if (!r) continue;
        for (const result of page.results.get(inner) || []) {
          if (result.resolved !== r.resolved || !hasScriptMethods(result.value, page)) continue;
          compare(`${label}.${name}()${r.resolved ? ' (resolved)' : ''}`, result.value, r.target);
        }
      }
    }
  }
  for (const [holder, iname] of [['lanthorn', 'Lanthorn.Bridge'], ['window', 'Window']]) {
    const iface = decls.interfaces.get(iname);
    const members = iface ? iface.members : [];
    const names = new Set(members.map((m) => m.name));
    const made = Object.keys(defined[holder]);
    const undeclared = made.filter((n) => !names.has(n));
    const absent = [...names].filter((n) => !(n in defined[holder]));
    if (undeclared.length) problems.push(`${dtsNames}: ${scriptNames} define${pageScripts.length > 1 ? '' : 's'} ${holder}.${list(undeclared)}, which ${iname} does not declare`);
    if (absent.length) problems.push(`${dtsNames}: ${iname} declares ${list(absent)}, which ${scriptNames} do${pageScripts.length > 1 ? '' : 'es'} not define on ${holder}`);
    for (const m of members) {
      const value = defined[holder][m.name];
      const target = resolveInterface(decls, m.type, ['Lanthorn']);
      if (target && value !== null && (typeof value === 'object' || typeof value === 'function')) {
        compare(`${holder}.${m.name}`, value, target);
      }
    }
  }

  const summary = [...services].map(([s, { actions }]) => `${s} (${actions.size})`).join(', ') || 'no page actions';
  return { problems, summary };
}

if (require.main === module) {
  (async () => {
    const options = parseArguments(process.argv.slice(2));
    const { problems, summary } = await check(options);
    const name = path.basename(path.resolve(options.folder));
    if (problems.length) {
      console.error(`page API of plugins/${name} differs from its action tables:`);
      for (const p of problems) console.error(`  ${p}`);
      process.exit(1);
    }
    console.log(`page API of plugins/${name} matches its action tables: ${summary}`);
  })().catch((e) => {
    console.error(`page API check: ${e.message}`);
    process.exit(1);
  });
}

module.exports = { check };
