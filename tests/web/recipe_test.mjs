// The recipes of the pages whose names start "web-", run as written by sh,
// in a folder that holds what they name (the build tree as build/wasm, the
// samples), with LD_LIBRARY_PATH unset.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { scratch } from './support.mjs';

const source = join(new URL('.', import.meta.url).pathname, '../..');
const build = process.env.PSD_WASM_BUILD;
const pages = ['README.md', ...readdirSync(join(source, 'docs')).map((name) => join('docs', name))];

function recipes() {
  const found = new Map();
  for (const page of pages) {
    const text = readFileSync(join(source, page), 'utf8');
    for (const [, name, body] of text.matchAll(/<!-- recipe: (web-[^ ]+) -->\n```sh\n([\s\S]*?)```\n/g)) {
      found.set(name, body);
    }
  }
  return found;
}

const expected = { 'web-node': /^96 64 24576$/m };

test('every web recipe is one this test knows', () => {
  assert.deepEqual([...recipes().keys()].sort(), Object.keys(expected).sort());
});

for (const [name, body] of recipes()) {
  test(name, () => {
    const work = scratch();
    mkdirSync(join(work, 'build'));
    symlinkSync(build, join(work, 'build/wasm'));
    symlinkSync(join(source, 'samples'), join(work, 'samples'));
    const env = { ...process.env };
    delete env.LD_LIBRARY_PATH;
    const run = spawnSync('sh', ['-e', '-c', body], { cwd: work, env, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.match(run.stdout, expected[name]);
  });
}
