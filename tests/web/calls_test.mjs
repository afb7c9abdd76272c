// The package's calls beside psdtool's answers for the same documents:
// descriptions, layers, views of the module's memory, PNG bytes, colour
// options, the errors, the CommonJS entry and the baseline build.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  corpus, firstDifference, installed, loadPackage, psdtool, psdtoolLayers, psdtoolPicture, rgbaOf, scratch,
} from './support.mjs';

const psd = await loadPackage();
const sample = join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, '../../samples/sample.psd');
const sampleBytes = readFileSync(sample);
const noCorpus = !corpus && 'no corpus (PSD_CORPUS_DIR): skipped';
const inCorpus = (name) => join(corpus, name);

test('a call before init() says so', () => {
  assert.throws(() => psd.decode(sampleBytes), /init\(\) must have finished/);
});

await psd.init();

describe('pictures', () => {
  test('psdtool options carry over: sRGB, drawn from layers, the matte kept', { skip: noCorpus }, () => {
    const cases = [
      ['psd-tools/colorprofiles__north_america_newspaper.psd', { colour: 'srgb' }, ['--colour', 'srgb']],
      ['psd-tools/2layers.psd', { fromLayers: true }, ['--from-layers']],
      ['psd-tools/blend-modes__darken.psd', { keepMatte: true }, ['--keep-matte']],
    ];
    for (const [name, options, flags] of cases) {
      const want = psdtoolPicture(inCorpus(name), flags);
      const got = psd.decode(readFileSync(inCorpus(name)), options);
      assert.equal(firstDifference(got.data, rgbaOf(want, 8), want.width), null, name);
    }
  });

  test('a view is the copy, outlives the memory growing under it, and is gone once freed', { skip: noCorpus }, () => {
    const copy = psd.decode(sampleBytes);
    const view = psd.decode(sampleBytes, { view: true });
    assert.deepEqual(view.data, copy.data);
    // A large picture grows the module's memory: the view is made anew.
    psd.decode(readFileSync(inCorpus('psd-tools/0layers.psd')));
    assert.deepEqual(view.data, copy.data);
    view.free();
    assert.throws(() => view.data, /freed/);
    view.free();
  });

  test('16 bits: the samples psdtool writes, 8-bit ones widened', () => {
    const want = psdtoolPicture(sample);
    const got = psd.decode(sampleBytes, { depth: 16 });
    assert.ok(got.data instanceof Uint16Array);
    assert.equal(got.kind, 'rgba16');
    assert.equal(firstDifference(got.data, rgbaOf(want, 16), want.width), null);
  });

  // A CMYK document without a profile: in Node the machine's default press
  // profile, where it is installed, as psdtool takes it; at 8 and 16 bits.
  test('CMYK without a profile reads as psdtool reads it', () => {
    const folder = scratch();
    for (const bits of [8, 16]) {
      const document = join(folder, `cmyk${bits}.psd`);
      writeFileSync(document, cmykDocument(9, 7, bits));
      const want = psdtoolPicture(document);
      const got = psd.decode(readFileSync(document), { depth: bits });
      assert.equal(firstDifference(got.data, rgbaOf(want, bits), want.width), null);
      assert.match(got.notes[0], /^CMYK, converted to /);
    }
  });

  test('toPNG gives psdtool convert\'s PNG, byte for byte', () => {
    const folder = scratch();
    const png = join(folder, 'sample.png');
    execFileSync(psdtool, ['convert', sample, png]);
    assert.deepEqual(Buffer.from(psd.toPNG(sampleBytes)), readFileSync(png));
  });
});

describe('descriptions and layers', () => {
  test('a description says what psdtool info says', { skip: noCorpus }, () => {
    for (const name of ['psd-tools/300dpi.psd', 'psd-tools/colorprofiles__north_america_newspaper.psd']) {
      const info = psd.describe(readFileSync(inCorpus(name)));
      const want = JSON.parse(execFileSync(psdtool, ['info', '--json', inCorpus(name)], { encoding: 'utf8' }));
      assert.deepEqual([info.width, info.height, info.hasComposite, info.colourMode],
        [want.width, want.height, want.hasComposite, want.colourMode], name);
      assert.deepEqual([info.resolution.x, info.resolution.y], want.resolution, name);
    }
    const adobe = psd.describe(readFileSync(inCorpus('psd-tools/colorprofiles__north_america_newspaper.psd')));
    assert.equal(adobe.profile.name, 'Adobe RGB (1998)');
    assert.equal(adobe.profile.isSrgb, false);
    assert.ok(adobe.profile.bytes.length > 128 && String.fromCharCode(...adobe.profile.bytes.subarray(36, 40)) === 'acsp');
  });

  test('layers and each layer\'s pixels are psdtool\'s', { skip: noCorpus }, () => {
    const name = inCorpus('psd-tools/2layers.psd');
    const bytes = readFileSync(name);
    const listed = psd.layers(bytes);
    const want = psdtoolLayers(name).layers;
    assert.deepEqual(listed.map((l) => [l.index, l.name, l.kind]), want.map((l) => [l.index, l.name, l.kind]));
    for (const layer of listed.filter((l) => l.hasPixels)) {
      const picture = psdtoolPicture(name, ['--layer', String(layer.index)]);
      const got = psd.decodeLayer(bytes, layer.index);
      assert.equal(firstDifference(got.data, rgbaOf(picture, 8), picture.width), null, layer.name);
    }
  });
});

describe('refusals', () => {
  const cases = [
    ['a document cut short', sampleBytes.subarray(0, 2000), 'PSDHOST_DAMAGED', {}],
    ['bytes that are no document', new TextEncoder().encode('not a document at all'), 'PSDHOST_NOT_A_DOCUMENT', {}],
    ['beyond the pixel limit', sampleBytes, 'PSDHOST_LIMIT', { maxPixels: 100 }],
  ];
  for (const [what, bytes, code, options] of cases) {
    test(what, () => {
      assert.throws(() => psd.decode(bytes, options), (error) => {
        assert.ok(error instanceof psd.PsdError);
        assert.equal(error.code, code);
        assert.ok(error.message.length > 10, error.message);
        return true;
      });
    });
  }
  test('options that make no sense are TypeErrors', () => {
    assert.throws(() => psd.decode(sampleBytes, { depth: 12 }), TypeError);
    assert.throws(() => psd.decode('sample.psd'), TypeError);
    assert.throws(() => psd.decodeLayer(sampleBytes, -1), TypeError);
  });
  test('a layer index past the last is refused', () => {
    assert.throws(() => psd.decodeLayer(sampleBytes, 99), psd.PsdError);
  });
});

describe('other entries', () => {
  // Each in a process of its own: a process loads one build of the module.
  const run = (script) => execFileSync(process.execPath, ['--input-type=module', '-e', script],
    { cwd: installed, encoding: 'utf8' });
  test('require() gives the same calls', () => {
    const said = execFileSync(process.execPath, ['-e', `
      const psd = require('psdfilter');
      psd.init().then(() => console.log(psd.describe(require('fs').readFileSync(${JSON.stringify(sample)})).width));`],
    { cwd: installed, encoding: 'utf8' });
    assert.equal(said.trim(), String(psd.describe(sampleBytes).width));
  });
  test('the baseline build decodes as the SIMD one does', { skip: noCorpus }, () => {
    const names = ['psd-tools/0layers.psd', 'psd-tools/16bit5x5.psd', 'psd-tools/colormodes__4x4_8bit_lab.psd'];
    const digests = (simd) => run(`
      import { createHash } from 'node:crypto';
      import { readFileSync, writeFileSync } from 'node:fs';
      import * as psd from 'psdfilter';
      await psd.init({ simd: ${simd} });
      if (psd.usesSimd() !== ${simd}) throw new Error('the wrong build');
      for (const name of ${JSON.stringify(names.map(inCorpus))})
        console.log(createHash('sha256').update(psd.decode(readFileSync(name)).data).digest('hex'));`);
    assert.equal(digests(false), digests(true));
  });
});

// An uncompressed CMYK document of noise, without a profile.
function cmykDocument(width, height, bits) {
  const header = Buffer.alloc(26);
  header.write('8BPS', 0);
  header.writeUInt16BE(1, 4);
  header.writeUInt16BE(4, 12);
  header.writeUInt32BE(height, 14);
  header.writeUInt32BE(width, 18);
  header.writeUInt16BE(bits, 22);
  header.writeUInt16BE(4, 24);
  const sections = Buffer.alloc(14);  // colour data, resources, layers: empty; raw data
  const planes = Buffer.alloc(4 * width * height * (bits / 8));
  for (let i = 0; i < planes.length; ++i) planes[i] = (i * 97 + (i >> 3) * 31) & 0xff;
  return Buffer.concat([header, sections, planes]);
}
