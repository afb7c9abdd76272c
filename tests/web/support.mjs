// What the package's tests share: the installed package, the corpus, and
// psdtool's pictures of the same documents as RGBA, to compare with.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

// A folder the tarball was installed into, with entry.mjs: export * from 'psdfilter'.
export const installed = process.env.PSD_WEB_INSTALLED;
export const psdtool = process.env.PSD_NATIVE_PSDTOOL;
export const corpus = process.env.PSD_CORPUS_DIR || '';

// The package as an ES module user imports it: through a file of the
// installation's that imports it by name.
export async function loadPackage() {
  return import(pathToFileURL(join(installed, 'entry.mjs')));
}

// Every document of the corpus, by its name in the manifest.
export function corpusDocuments() {
  if (!corpus) return [];
  const lines = readFileSync(join(corpus, 'manifest.tsv'), 'utf8').trim().split('\n').slice(1);
  return lines.map((line) => line.split('\t')[0]);
}

export function scratch() {
  return mkdtempSync(join(tmpdir(), 'psdfilter-web-'));
}

// psdtool's PAM of a document (extra arguments passed on), or null where
// psdtool refuses it; its status line too.
export function psdtoolPicture(document, extra = []) {
  const folder = scratch();
  try {
    const out = join(folder, 'picture.pam');
    const run = spawnSync(psdtool, ['convert', document, out, ...extra], { encoding: 'utf8' });
    return run.status === 0 ? readPam(readFileSync(out)) : null;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export function psdtoolLayers(document) {
  return JSON.parse(execFileSync(psdtool, ['layers', '--json', document], { encoding: 'utf8' }));
}

export function readPam(bytes) {
  const end = bytes.indexOf('ENDHDR\n');
  const header = Object.fromEntries(bytes.subarray(0, end).toString('latin1').trim().split('\n').slice(1)
    .map((line) => line.split(' ')).map(([key, ...value]) => [key, value.join(' ')]));
  const maxval = Number(header.MAXVAL);
  const start = end + 'ENDHDR\n'.length;
  const count = Number(header.WIDTH) * Number(header.HEIGHT) * Number(header.DEPTH);
  const samples = new Uint16Array(count);
  for (let i = 0; i < count; ++i) {
    samples[i] = maxval > 255 ? bytes.readUInt16BE(start + 2 * i) : bytes[start + i];
  }
  return { width: Number(header.WIDTH), height: Number(header.HEIGHT), depth: Number(header.DEPTH), maxval,
    tupltype: header.TUPLTYPE, samples };
}

// A PAM's samples as RGBA of 8 or 16 bits: grey spread over three, no
// alpha as opaque, black-and-white as 0 and full.
export function rgbaOf(pam, bits) {
  const full = bits === 16 ? 65535 : 255;
  const scale = (v) => {
    if (pam.maxval === 1) return v ? full : 0;
    if (pam.maxval === full) return v;
    if (bits === 8) return Math.floor((v * 255 + 32767) / 65535); // 16 bits to 8, the library's rule
    return v * 257;
  };
  const n = pam.width * pam.height;
  const out = bits === 16 ? new Uint16Array(n * 4) : new Uint8Array(n * 4);
  const grey = pam.depth <= 2, alpha = pam.depth === 2 || pam.depth === 4;
  for (let i = 0; i < n; ++i) {
    const at = i * pam.depth;
    for (let c = 0; c < 3; ++c) out[4 * i + c] = scale(pam.samples[at + (grey ? 0 : c)]);
    out[4 * i + 3] = alpha ? scale(pam.samples[at + pam.depth - 1]) : full;
  }
  return out;
}

// Where two pictures first differ, or null where they are the same.
export function firstDifference(got, want, width) {
  if (got.length !== want.length) return `lengths ${got.length} and ${want.length}`;
  for (let i = 0; i < got.length; ++i) {
    if (got[i] !== want[i]) {
      const pixel = Math.floor(i / 4);
      return `pixel (${pixel % width}, ${Math.floor(pixel / width)}) sample ${i % 4}: ${got[i]}, psdtool ${want[i]}`;
    }
  }
  return null;
}
