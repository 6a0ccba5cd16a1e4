#!/usr/bin/env node
// Runs the end-to-end applications under tests/e2e/apps in the real host.
//
//   node tests/e2e/run.mjs BUILD/lanthorn [APP ...]
//
// Each application is copied into a temporary folder with the test harness
// added to its www/ (the host serves its own page scripts), run with fresh XDG folders
// and `--test-hooks`, and judged by what it writes to the log:
//   "E2E PASS <case>", "E2E FAIL <case>: <why>" and finally "E2E DONE".
// An optional e2e.json beside config.xml adds:
//   args        extra command-line arguments
//   harness     false when the page cannot report (then expectLog decides)
//   expectLog   lines that must appear in the log
//   forbidLog   substrings that must not appear
//   expectLogMatch  regular expressions some log line must match
//   expectLogOrder  regular expressions matched by lines in this order
//   exitStatus  the status the host must end with (default 0)
//   dataFiles   files to create below the application's data folder first
//   server      a Node script started first; it prints "READY <json>" and the
//               JSON is served to the page as e2e-server.json
//   env         extra environment for the host; "${E2E_WORK}" stands for the
//               run's temporary folder (the server sees E2E_WORK and
//               E2E_OUTPUT too, the latter not yet made), in env
//               and args "${E2E_OUTPUT}" for build/e2e-output/<app>, kept
//               for a person to look at
//   timeout     seconds (default 60)
//   runs        how many times the host runs, one after another, on the same
//               folders (default 1); the page reads e2e-run.json ({run: n})
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { buildOf, removeQuietly, root, runHost, stageApp, tracerCrashed, xdgEnv } from './harness/host.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] || path.join(root, 'build', 'lanthorn'));
const only = process.argv.slice(3);
const appsDir = path.join(here, 'apps');

function appIdOf(configXml) {
  const m = /<widget[^>]*\sid="([^"]+)"/.exec(configXml);
  return m ? m[1] : 'org.lanthorn.app';
}

function stage(name, work) {
  const app = stageApp(path.join(appsDir, name), path.join(work, 'app'));
  fs.copyFileSync(path.join(here, 'harness', 'e2e.js'), path.join(app, 'www', 'e2e.js'));
  return app;
}

function startServer(script, cwd, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [script], { cwd, env, stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => reject(new Error('server did not start')), 20000);
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.startsWith('READY ')) {
        clearTimeout(timer);
        resolve({ child, info: JSON.parse(line.slice(6)) });
      }
    });
    child.on('exit', (code) => reject(new Error(`server exited with ${code}`)));
  });
}

// A folder that outlives the run, for what a person may want to look at.
function outputOf(name) {
  const dir = path.join(buildOf(binary), 'e2e-output', name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

async function runApp(name) {
  const source = path.join(appsDir, name);
  const setupPath = path.join(source, 'e2e.json');
  const setup = fs.existsSync(setupPath) ? JSON.parse(fs.readFileSync(setupPath, 'utf8')) : {};
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `ltn-e2e-${name}-`));
  const app = stage(name, work);
  const env = { ...xdgEnv(work), E2E_WORK: work, E2E_OUTPUT: path.join(buildOf(binary), 'e2e-output', name) };
  const appId = appIdOf(fs.readFileSync(path.join(app, 'config.xml'), 'utf8'));
  for (const [rel, content] of Object.entries(setup.dataFiles || {})) {
    const file = path.join(env.XDG_DATA_HOME, appId, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
  }
  let server = null;
  const results = [];
  if (setup.server) {
    try {
      server = await startServer(path.join(source, setup.server), source, env);
      fs.writeFileSync(path.join(app, 'www', 'e2e-server.json'), JSON.stringify(server.info));
    } catch (e) {
      results.push({ name: `${name}: server`, ok: false, why: e.message });
      return { results, log: [] };
    }
  }

  const hostEnv = { ...env };
  for (const [key, value] of Object.entries(setup.env || {})) {
    hostEnv[key] = String(value).replaceAll('${E2E_WORK}', work).replaceAll('${E2E_OUTPUT}', () => outputOf(name));
  }
  const runs = setup.runs || 1;
  let done = false, log = [], exit = {};
  for (let run = 1; run <= runs; run++) {
    const label = runs > 1 ? `${name} (run ${run})` : name;
    if (runs > 1) fs.writeFileSync(path.join(app, 'www', 'e2e-run.json'), JSON.stringify({ run }));
    done = false;
    const outcome = await runHost(binary, app, hostEnv, {
      timeoutMs: (setup.timeout || 60) * 1000,
      args: (setup.args || []).map((a) => a.replaceAll('${E2E_WORK}', work).replaceAll('${E2E_OUTPUT}', () => outputOf(name))),
      onLine: (line) => {
        let m;
        if ((m = /^E2E PASS (.*)$/.exec(line))) results.push({ name: `${label}: ${m[1]}`, ok: true });
        else if ((m = /^E2E FAIL ([^:]*): ?(.*)$/.exec(line))) results.push({ name: `${label}: ${m[1]}`, ok: false, why: m[2] });
        else if (line === 'E2E DONE') done = true;
      },
    });
    log = log.concat(outcome.log);
    exit = outcome.exit;
    if (run < runs && (exit.timedOut || exit.code !== (setup.exitStatus ?? 0) || !done)) break;
  }
  if (server) server.child.kill('SIGTERM');

  if (exit.timedOut) results.push({ name: `${name}: finished in time`, ok: false, why: `timed out after ${setup.timeout || 60} s` });
  else if (exit.code !== (setup.exitStatus ?? 0)) results.push({ name: `${name}: exit status`, ok: false, why: `exited with ${exit.code ?? exit.signal}` });
  if (setup.harness !== false && !done && !exit.timedOut) {
    results.push({ name: `${name}: E2E DONE reported`, ok: false, why: 'the page never finished' });
  }
  for (const line of setup.expectLog || []) {
    results.push({ name: `${name}: log has "${line}"`, ok: log.includes(line), why: 'not in the log' });
  }
  for (const pattern of setup.expectLogMatch || []) {
    const re = new RegExp(pattern);
    results.push({ name: `${name}: log matches /${pattern}/`, ok: log.some((l) => re.test(l)), why: 'no line matches' });
  }
  if (setup.expectLogOrder) {
    let at = -1;
    const missing = setup.expectLogOrder.find((pattern) => {
      const re = new RegExp(pattern);
      const next = log.findIndex((l, i) => i > at && re.test(l));
      if (next < 0) return true;
      at = next;
      return false;
    });
    results.push({ name: `${name}: log in order`, ok: !missing, why: `/${missing}/ not found after the lines before it` });
  }
  for (const part of setup.forbidLog || []) {
    const hit = log.find((l) => l.includes(part));
    results.push({ name: `${name}: log lacks "${part}"`, ok: !hit, why: hit });
  }
  if (setup.harness !== false && results.filter((r) => r.ok).length === 0 && !results.some((r) => !r.ok)) {
    results.push({ name: `${name}: reported cases`, ok: false, why: 'no case reported' });
  }
  if (results.every((r) => r.ok)) removeQuietly(work);
  return { results, log };
}

const names = only.length ? only : fs.readdirSync(appsDir).filter((n) => fs.existsSync(path.join(appsDir, n, 'config.xml'))).sort();
let passed = 0, failed = 0;
// A host that starts while the X server resets after its last client left
// cannot open the display; that too is repeated once.
const displayRefused = (log) => log.some((l) => l.includes('cannot open display'));
for (const name of names) {
  let { results, log } = await runApp(name);
  if (results.some((r) => !r.ok) && tracerCrashed(log)) {
    console.log(`NOTE ${name}: the leak checker's tracer crashed at exit; running it again`);
    ({ results, log } = await runApp(name));
  } else if (results.some((r) => !r.ok) && displayRefused(log)) {
    console.log(`NOTE ${name}: the host could not open the display; running it again`);
    ({ results, log } = await runApp(name));
  }
  for (const r of results) {
    if (r.ok) passed++;
    else failed++;
    console.log(`${r.ok ? 'PASS' : 'FAIL'} ${r.name}${r.ok ? '' : ` (${r.why})`}`);
  }
  // The whole log stays beside the application's other output, one file per
  // application, so a later run of another one does not replace it.
  fs.writeFileSync(path.join(outputOf(name), 'host.log'), log.join('\n') + '\n');
  if (results.some((r) => !r.ok)) {
    console.log(`---- log of ${name} (last 40 lines; all of it in ${path.join(outputOf(name), 'host.log')}) ----`);
    for (const l of log.slice(-(Number(process.env.E2E_LOG_LINES) || 40))) console.log(`  ${l}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
