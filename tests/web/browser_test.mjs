// The package in headless Chromium (Debian's, driven by puppeteer-core): a
// page decodes documents, on its own thread and in a Web Worker, and draws
// them on a canvas; its pixels are psdtool's.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { fileUnder, findChromium, launchHeadless, serveLocally } from '../../web/tools/local_chromium.mjs';
import { corpus, installed, psdtool, psdtoolLayers, psdtoolPicture, rgbaOf, scratch } from './support.mjs';

const here = new URL('.', import.meta.url).pathname;
const sample = join(here, '../../samples/sample.psd');
const chromium = findChromium();
const tools = process.env.PSD_BROWSER_TOOLS; // a folder with puppeteer-core installed
const missing = !chromium ? 'no chromium on PATH (PSD_CHROMIUM): skipped'
  : !tools || !existsSync(join(tools, 'node_modules/puppeteer-core')) ? 'puppeteer-core is not installed: skipped' : false;

// One of each kind the corpus holds, where there is a corpus.
const corpusNames = corpus ? ['psd-tools/0layers.psd', 'psd-tools/16bit5x5.psd', 'psd-tools/32bit.psd',
  'psd-tools/colormodes__4x4_8bit_lab.psd', 'psd-tools/colorprofiles__north_america_newspaper.psd',
  'psd-tools/2layers.psb', 'pillow/pillow__hopper.psd', 'pillow/pillow__rgba.psd',
  'pillow/pillow__psd-oob-write.psd'] : [];
const documents = new Map([['sample.psd', sample], ...corpusNames.map((name) => [name, join(corpus, name)])]);
// The page, the installed package, and the documents by their names.
function answer(path) {
  if (path === '/') return join(here, 'browser_page.html');
  if (path.startsWith('/package/')) return fileUnder(join(installed, 'node_modules/psdfilter'), path.slice('/package/'.length));
  if (path.startsWith('/document/')) return documents.get(path.slice('/document/'.length)) ?? null;
  return null;
}

const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');

let server, browser, page;
before(async () => {
  if (missing) return;
  let origin;
  ({ server, origin } = await serveLocally(answer));
  const puppeteer = createRequire(join(tools, 'package.json'))('puppeteer-core');
  browser = await launchHeadless(puppeteer, chromium, { userDataDir: join(tools, 'profile') });
  page = await browser.newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction('window.pageReady === true');
});
after(async () => {
  await browser?.close();
  server?.close();
});

test('in Chromium, documents decode to psdtool\'s pixels and draw unchanged', { skip: missing }, async () => {
  for (const [name, path] of documents) {
    const want = psdtoolPicture(path);
    const got = await page.evaluate((n) => window.decodeHere(n), name);
    if (want === null) {
      assert.ok(got.refused, `${name}: psdtool refuses it`);
      continue;
    }
    const rgba = rgbaOf(want, 8);
    assert.deepEqual([got.width, got.height], [want.width, want.height], name);
    assert.equal(got.pixels, digest(rgba), name);
    const opaque = rgba.every((v, i) => i % 4 !== 3 || v === 255);
    if (opaque) assert.equal(got.drawn, digest(rgba), `${name} drawn`);
    assert.equal(got.simd, true, 'Chromium has wasm SIMD');
  }
});

test('in a Web Worker, the same pixels, PNG and layers come back', { skip: missing }, async () => {
  const got = await page.evaluate(() => window.decodeInWorker('sample.psd'));
  assert.equal(got.pixels, digest(rgbaOf(psdtoolPicture(sample), 8)));
  const calls = await page.evaluate(() => window.workerCalls('sample.psd'));
  const png = join(scratch(), 'sample.png');
  execFileSync(psdtool, ['convert', sample, png]);
  assert.equal(calls.isBytes, true);
  assert.equal(calls.png, digest(readFileSync(png)));
  assert.deepEqual(calls.layers, psdtoolLayers(sample).layers.map((l) => l.name));
});
