// The package's size against its budget: each .wasm at most 200 KB
// gzipped, colour management included, and the JavaScript a page loads
// with it at most 30 KB.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { gzipSync } from 'node:zlib';

import { installed } from './support.mjs';

const root = join(installed, 'node_modules/psdfilter');
const gzipped = (path) => gzipSync(readFileSync(path), { level: 9 }).length;
const files = (folder) => readdirSync(folder, { recursive: true }).map((name) => join(folder, name));

test('each module gzipped is at most 200 KB', () => {
  const modules = files(join(root, 'dist')).filter((path) => path.endsWith('.wasm'));
  assert.equal(modules.length, 2);
  for (const path of modules) assert.ok(gzipped(path) <= 200 * 1000, `${path}: ${gzipped(path)} bytes gzipped`);
});

test('the JavaScript a page loads with either module is at most 30 KB gzipped', () => {
  const own = [join(root, 'browser.mjs'), ...files(join(root, 'lib'))];
  for (const glue of files(join(root, 'dist')).filter((path) => path.endsWith('.mjs'))) {
    const total = [glue, ...own].reduce((sum, path) => sum + gzipped(path), 0);
    assert.ok(total <= 30 * 1000, `${glue} with the package's own: ${total} bytes gzipped`);
  }
});
