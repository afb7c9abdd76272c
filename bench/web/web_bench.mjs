// The npm package beside ag-psd and psd.js (from the npm registry, in the
// benchmark's own folder), in one run: the 4096 x 4096 photograph decoded to
// RGBA, warm (the median of later decodes in one process) and cold (a fresh
// process's start and first decode), and each reader's peak memory, in
// Node; then warm and cold in headless Chromium.
//   node web_bench.mjs PSDTOOL PACKAGE_DIR ANCHORS_DIR WORK_DIR
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { findChromium } from '../../web/tools/local_chromium.mjs';
import { chromiumTimes } from './chromium_bench.mjs';

const [psdtool, packageDir, anchorsDir, work] = process.argv.slice(2).map((path) => resolve(path));
const here = new URL('.', import.meta.url).pathname;
const document = join(work, 'photo_4096x4096.psd');
execFileSync(process.execPath, [join(here, 'make_document.mjs'), psdtool, document], { stdio: 'inherit' });
const runs = 8;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A process of its own for the reader, under GNU time: its times, and its
// peak memory in MiB.
function timedProcess(reader, count) {
  const run = spawnSync('/usr/bin/time', ['-f', '%M', process.execPath, join(here, 'read_in_node.mjs'), reader, document,
    String(count), packageDir, anchorsDir], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`${reader}: ${run.stderr}`);
  return { ...JSON.parse(run.stdout), peakMiB: Number(run.stderr.trim().split('\n').pop()) / 1024 };
}

// A reader's figures: times over several decodes, and the peak memory of
// a process that decodes once (later decodes leave garbage a collector
// takes when it likes).
function inNode(reader) {
  const { readyMs, times } = timedProcess(reader, runs);
  const once = timedProcess(reader, 1);
  return { cold: readyMs + times[0], start: readyMs, warm: median(times.slice(1)), peakMiB: once.peakMiB,
    ownMiB: once.anonymousKiB === null ? null : once.anonymousKiB / 1024 };
}

function report(name, ms, anchorName, anchorMs, goal) {
  let line = `${name.padEnd(48)} ${ms.toFixed(1).padStart(8)} ms`;
  if (anchorMs !== undefined) {
    line += `   ${anchorName} ${anchorMs.toFixed(1)} ms: ratio ${(ms / anchorMs).toFixed(2)}`;
    if (goal !== undefined) line += ` (goal <= ${goal})`;
  }
  console.log(line);
}

console.log(`Node ${process.version}, ${runs} decodes a process, ${document}`);
const node = Object.fromEntries(['psdfilter', 'psdfilter-view', 'psdfilter-baseline', 'ag-psd', 'psd.js']
  .map((reader) => [reader, inNode(reader)]));
const ag = node['ag-psd'];
for (const [reader, figures] of Object.entries(node)) {
  if (reader === 'ag-psd') continue;
  const goals = reader === 'psdfilter-view' ? [0.6, 1.0] : [];
  report(`node warm: ${reader}`, figures.warm, 'ag-psd', ag.warm, goals[0]);
  report(`node cold (start and first decode): ${reader}`, figures.cold, 'ag-psd', ag.cold, goals[1]);
}
for (const [reader, figures] of Object.entries(node)) {
  report(`node start-up (process to reader ready): ${reader}`, figures.start);
}
for (const [reader, figures] of Object.entries(node)) {
  const goal = reader.startsWith('psdfilter') ? ' (goal <= ag-psd)' : '';
  console.log(`${`node peak memory: ${reader}`.padEnd(48)} ${figures.peakMiB.toFixed(0).padStart(8)} MiB${
    reader === 'ag-psd' ? '' : `   ag-psd ${ag.peakMiB.toFixed(0)} MiB${goal}`}`);
}
// Peak memory counts the pages of Node's own binary that compiling a
// WebAssembly module pulls in; the anonymous memory with the picture alive
// is the process's own.
for (const [reader, figures] of Object.entries(node)) {
  if (figures.ownMiB === null) continue;
  console.log(`${`node own memory, picture alive: ${reader}`.padEnd(48)} ${figures.ownMiB.toFixed(1).padStart(8)} MiB${
    reader === 'ag-psd' ? '' : `   ag-psd ${ag.ownMiB.toFixed(1)} MiB`}`);
}

const chromium = findChromium();
if (!chromium) {
  console.log('Chromium: not found on PATH (PSD_CHROMIUM): skipped');
} else {
  const browser = await chromiumTimes(chromium, packageDir, anchorsDir, readFileSync(document), runs);
  for (const reader of ['psdfilter', 'psdfilter-view']) {
    report(`chromium warm: ${reader}`, browser[reader].warm, 'ag-psd', browser['ag-psd'].warm);
    report(`chromium cold (init and first decode): ${reader}`, browser[reader].cold, 'ag-psd', browser['ag-psd'].cold);
  }
  console.log('chromium: psd.js ships no browser build (it needs a bundler): not measured');
}
