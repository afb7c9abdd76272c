// One reader in a process of its own, for the benchmark: the time from the
// process's start to the reader being ready (before the document is read
// from disk), its first decode, and each later one, as JSON on standard output (its peak memory is the parent's
// measure of this process). Beside them, on Linux, the most anonymous
// memory the process held with a decoded picture alive: its own memory,
// without the pages of Node's binary that peak memory counts too, which
// compiling any WebAssembly module pulls in.
//   node read_in_node.mjs READER DOCUMENT RUNS PACKAGE_DIR ANCHORS_DIR
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [reader, document, runs, packageDir, anchorsDir] = process.argv.slice(2);
const anchors = createRequire(join(anchorsDir, 'package.json'));

// Anonymous memory in KiB (smaps_rollup's), the most seen.
let mostAnonymousKiB = null;
function noteOwnMemory() {
  if (!existsSync('/proc/self/smaps_rollup')) return;
  const anonymous = readFileSync('/proc/self/smaps_rollup', 'utf8').match(/^Anonymous:\s+(\d+) kB/m);
  if (anonymous) mostAnonymousKiB = Math.max(mostAnonymousKiB ?? 0, Number(anonymous[1]));
}

// Each reader: made ready once, then a decode of the bytes to RGBA pixels,
// its own memory noted while the picture is alive.
const readers = {
  async psdfilter(options = {}) {
    const psd = await import(pathToFileURL(join(packageDir, 'node_modules/psdfilter/node.mjs')));
    await psd.init({ simd: options.simd ?? true });
    return (bytes) => {
      const picture = psd.decode(bytes, { view: options.view });
      noteOwnMemory();
      const length = picture.data.length;
      picture.free();
      return length;
    };
  },
  'psdfilter-view': () => readers.psdfilter({ view: true }),
  'psdfilter-baseline': () => readers.psdfilter({ simd: false }),
  'ag-psd': async () => {
    const ag = anchors('ag-psd');
    // Node has no canvas: ImageData-like records, as ag-psd allows.
    ag.initializeCanvas(() => { throw new Error('no canvas in Node'); },
      (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));
    return (bytes) => {
      const picture = ag.readPsd(bytes, { useImageData: true, skipLayerImageData: true, skipThumbnail: true });
      noteOwnMemory();
      return picture.imageData.data.length;
    };
  },
  'psd.js': async () => {
    const PSD = anchors('psd');
    return (bytes) => {
      const psd = new PSD(bytes);
      psd.parse();
      const length = psd.image.pixelData.length;
      noteOwnMemory();
      return length;
    };
  },
};

const decode = await readers[reader]();
const readyMs = performance.now();
const bytes = readFileSync(document);
const times = [];
for (let i = 0; i < Number(runs); ++i) {
  const start = performance.now();
  if (decode(bytes) !== 4096 * 4096 * 4) throw new Error(`${reader} gave the wrong number of samples`);
  times.push(performance.now() - start);
}
console.log(JSON.stringify({ readyMs, times, anonymousKiB: mostAnonymousKiB }));
