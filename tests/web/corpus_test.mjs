// Every corpus document decoded in WebAssembly gives psdtool's pixels, at
// 8 bits (16-bit samples reduced by the library's rule) and at 16, or is
// refused where psdtool refuses it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { corpus, corpusDocuments, firstDifference, loadPackage, psdtoolPicture, rgbaOf } from './support.mjs';

const psd = await loadPackage();
await psd.init();

test('the corpus is there', { skip: !corpus && 'no corpus (PSD_CORPUS_DIR): skipped' }, () => {
  assert.ok(corpusDocuments().length > 200);
});

for (const name of corpusDocuments()) {
  test(name, () => {
    const path = join(corpus, name);
    const bytes = readFileSync(path);
    const want = psdtoolPicture(path);
    if (want === null) {
      assert.throws(() => psd.decode(bytes), psd.PsdError, 'psdtool refuses it');
      return;
    }
    const bits = want.maxval > 255 ? 16 : 8;
    for (const depth of bits === 16 ? [8, 16] : [8]) {
      const picture = psd.decode(bytes, { depth });
      assert.equal(picture.width, want.width);
      assert.equal(picture.height, want.height);
      assert.equal(firstDifference(picture.data, rgbaOf(want, depth), want.width), null, `at ${depth} bits`);
    }
  });
}
