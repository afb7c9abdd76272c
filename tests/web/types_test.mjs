// The package's TypeScript types compile where a user's code meets them,
// as an ES module (types_check.mts) and through require()
// (types_require.cts), under strict TypeScript with Node's module resolution.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { installed } from './support.mjs';

const tools = process.env.PSD_BROWSER_TOOLS;
const tsc = tools && join(tools, 'node_modules/typescript/bin/tsc');
const here = new URL('.', import.meta.url).pathname;

test('the types compile as a user\'s code uses them', { skip: !existsSync(tsc ?? '') && 'typescript is not installed: skipped' }, () => {
  for (const name of ['types_check.mts', 'types_require.cts']) copyFileSync(join(here, name), join(installed, name));
  writeFileSync(join(installed, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, module: 'node16', moduleResolution: 'node16', target: 'es2022',
      lib: ['es2022', 'dom'], types: [], skipLibCheck: false },
    files: ['types_check.mts', 'types_require.cts'],
  }));
  const run = spawnSync(process.execPath, [tsc, '-p', installed], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
});
