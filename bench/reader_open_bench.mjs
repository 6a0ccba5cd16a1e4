#!/usr/bin/env node
// The PDF reader opened from a page in the real host: the time from the
// plugin receiving viewDocument to the document screen's first page painted
// at full sharpness, against the time the reader's renderer takes for that
// same page at that same scale alone (ltn_reader_bench --page), in one run.
// Run it under Xvfb with a session bus, as scripts/run-bench does:
//
//   node bench/reader_open_bench.mjs BUILD_DIR [file.pdf page]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { removeQuietly, stageApp, startHost, xdgEnv } from '../tests/e2e/harness/host.mjs';
import { fmt, median } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const manual = '/usr/share/doc/gnuplot/gnuplot.pdf';
const [doc, page] = process.argv[3] ? [path.resolve(process.argv[3]), Number(process.argv[4] || 1)]
  : fs.existsSync(manual) ? [manual, 42] : [path.join(root, 'tests/e2e/apps/reader/www/docs/sample.pdf'), 3];
const runs = Number(process.env.BENCH_RUNS || 3);
const opens = 4;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ltn-reader-bench-'));

const app = stageApp(path.join(here, 'apps', 'reader'), path.join(work, 'app'));
const config = fs.readFileSync(path.join(app, 'config.xml'), 'utf8')
  .replace('src="bench.html"', `src="bench.html?doc=${encodeURIComponent(doc)}&amp;page=${page}&amp;n=${opens}"`);
fs.writeFileSync(path.join(app, 'config.xml'), config);

const PAINTED = /\[pdfviewer\] first page painted ([\d.]+) ms after viewDocument: page (\d+) at ([\d.]+) pixels per point/;

function runHost(i) {
  return new Promise((resolve) => {
    const painted = [];
    let done = false;
    const { child, exited } = startHost(path.join(build, 'lanthorn'), app, xdgEnv(path.join(work, `xdg${i}`)), (line) => {
      const m = PAINTED.exec(line);
      if (m) painted.push({ ms: Number(m[1]), page: Number(m[2]), scale: Number(m[3]) });
      if (/BENCH (done|failed)/.test(line)) {
        if (/failed/.test(line)) console.error(line);
        done = true;
        child.kill('SIGTERM');
      }
    }, { size: '800x1000' });
    const timer = setTimeout(() => child.kill('SIGKILL'), 180000);
    exited.then(() => { clearTimeout(timer); resolve(done ? painted : []); });
  });
}

const first = [], again = [];
let shown = null;
for (let i = 0; i < runs; i++) {
  const painted = await runHost(i);
  if (!painted.length) continue;
  first.push(painted[0].ms);
  for (const p of painted.slice(1)) again.push(p.ms);
  shown = painted[0];
}
if (!shown) {
  console.log('no first page painted: nothing measured');
  removeQuietly(work);
  process.exit(1);
}
const reference = execFileSync(path.join(build, 'bench', 'ltn_reader_bench'),
  ['--page', doc, String(shown.page), String(shown.scale)], { encoding: 'utf8' });
const alone = Number(/render_ms=([\d.]+)/.exec(reference)[1]);
const opened = Number(/open_render_ms=([\d.]+)/.exec(reference)[1]);
const firstMs = median(first), againMs = median(again);
console.log(`${path.basename(doc)} p.${shown.page} at ${shown.scale} px/pt in an 800x1000 window, medians of ${runs} hosts:`);
console.log(`  viewDocument to first page painted: first open in the host ${fmt(firstMs)} ms, later opens ${fmt(againMs)} ms`);
console.log(`  the page rendered alone: ${fmt(alone)} ms (document open), ${fmt(opened)} ms (file mapped and opened too)`);
console.log(`  ratio first open/render alone ${fmt(firstMs / alone, 2)}, later opens/render alone ${fmt(againMs / alone, 2)}, ` +
  `later opens/open+render ${fmt(againMs / opened, 2)}`);
removeQuietly(work);
