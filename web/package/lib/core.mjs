// The package's calls, over the WebAssembly module of the host library.
// Documents go in as bytes, which become a file of the module's in-memory
// file system for the length of a call (its own bytes, not a copy); results
// come back as JSON and as pixels in the module's memory.
import { SIMD_PROBE } from './simd_probe.mjs';

const STATUS_NAMES = [
  'PSDHOST_OK', 'PSDHOST_CANNOT_OPEN', 'PSDHOST_NOT_A_DOCUMENT', 'PSDHOST_LARGE_DOCUMENT', 'PSDHOST_COLOUR_MODE',
  'PSDHOST_UNSUPPORTED', 'PSDHOST_LIMIT', 'PSDHOST_DAMAGED', 'PSDHOST_WRITE_FAILED', 'PSDHOST_STOPPED',
  'PSDHOST_BAD_ARGUMENT', 'PSDHOST_NO_FILTER', 'PSDHOST_NO_MEMORY',
];
const KINDS = {
  1: 'bitmap', 2: 'grey', 3: 'grey16', 4: 'indexed', 5: 'rgb', 6: 'rgba', 7: 'rgb16', 8: 'grey_alpha', 9: 'rgba16',
  10: 'grey_alpha16', 11: 'grey_f32', 12: 'rgb_f32', 13: 'rgba_f32', 14: 'grey_alpha_f32',
};
const TRANSPARENCY = {
  0: null, 1: 'matted over white', 2: 'stored as is', 3: 'saved selections', 4: 'not delivered', 5: 'not examined',
};
// The binding's options, bit by bit.
const SIXTEEN_BITS = 1, KEEP_MATTE = 2, SRGB = 4, FROM_LAYERS = 8, WITH_MASK = 16, TO_JAVASCRIPT = 32;
const DEFAULT_MAX_PIXELS = 268435456;

/** A document the library refuses or cannot read: `status` is its stable
 * number, `code` its name (PSDHOST_DAMAGED and the like), the message its line. */
export class PsdError extends Error {
  constructor(status, line) {
    super(line || STATUS_NAMES[status] || `status ${status}`);
    this.name = 'PsdError';
    this.status = status;
    this.code = STATUS_NAMES[status] || 'PSDHOST_UNKNOWN';
  }
}

function bytesOf(source) {
  if (source instanceof Uint8Array) return source;
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  throw new TypeError('a document is given as a Uint8Array, an ArrayBuffer or another view of bytes');
}

function limitsOf(options) {
  const maxPixels = options.maxPixels ?? DEFAULT_MAX_PIXELS;
  if (typeof maxPixels !== 'number' || !(maxPixels >= 0)) throw new TypeError('maxPixels is a number, 0 for no limit');
  return [maxPixels, options.allowOversize ? 1 : 0];
}

function decodeOptionsOf(options) {
  if (options.depth !== undefined && options.depth !== 8 && options.depth !== 16) {
    throw new TypeError('depth is 8 or 16');
  }
  if (options.colour !== undefined && options.colour !== 'srgb' && options.colour !== 'as-stored') {
    throw new TypeError("colour is 'srgb' or 'as-stored'");
  }
  return (options.depth === 16 ? SIXTEEN_BITS : 0) | (options.keepMatte ? KEEP_MATTE : 0) |
    (options.colour === 'srgb' ? SRGB : 0) | (options.fromLayers ? FROM_LAYERS : 0) | (options.withMask ? WITH_MASK : 0);
}

function infoOf(d, profileBytes) {
  return {
    width: d.width,
    height: d.height,
    kind: KINDS[d.kind] || 'unknown',
    colourMode: d.colourMode,
    depth: d.depth,
    channels: d.channels,
    compression: d.compressed ? 'PackBits' : 'none',
    transparency: TRANSPARENCY[d.transparency] ?? null,
    hasComposite: d.hasComposite,
    palette: d.palette.length ? Uint8Array.from(d.palette) : null,
    notes: d.notes.split('\n').filter((line) => line),
    profile: d.profileName || d.profileSize ? { name: d.profileName, isSrgb: d.profileIsSrgb, bytes: profileBytes } : null,
    resolution: d.resolutionX > 0 ? { x: d.resolutionX, y: d.resolutionY, unit: d.resolutionUnit === 2 ? 'cm' : 'in' } : null,
  };
}

/** The calls over one instantiated module. */
function callsOver(module) {
  let serial = 0;
  module.FS.mkdir('/psd');

  // Runs call(path) with the document as a file of its own, removed after.
  function withDocument(source, call) {
    const path = `/psd/${++serial}`;
    module.FS.writeFile(path, bytesOf(source), { canOwn: true });
    try {
      return call(path);
    } finally {
      module.FS.unlink(path);
    }
  }

  function withText(text, call) {
    const size = module.lengthBytesUTF8(text) + 1;
    const at = module._malloc(size);
    module.stringToUTF8(text, at, size);
    try {
      return call(at);
    } finally {
      module._free(at);
    }
  }

  // A result's fields, then the result released (its pixels kept where asked).
  function taken(result, keepPixels) {
    const status = module._psdweb_status(result);
    const text = module.UTF8ToString(module._psdweb_text(result));
    const profileAt = module._psdweb_profile(result), profileSize = module._psdweb_profile_size(result);
    const profile = profileSize ? module.HEAPU8.slice(profileAt, profileAt + profileSize) : null;
    const pixels = module._psdweb_pixels(result), bytes = module._psdweb_pixel_bytes(result);
    if (status === 0 && keepPixels) module._psdweb_release_keeping_pixels(result);
    else module._psdweb_release(result);
    if (status !== 0) throw new PsdError(status, text);
    return { text, profile, pixels, bytes };
  }

  // Runs a decode whose rows come to JavaScript a block at a time, into
  // one array made at the first block: the module's memory then holds a
  // block, never the whole picture.
  function streamed(sixteen, call) {
    const Samples = sixteen ? Uint16Array : Uint8ClampedArray;
    let data = null;
    module.psdwebTakeRows = (at, first, count, rowBytes, width, height) => {
      try {
        data ??= new Samples(width * height * 4);
      } catch {
        return 0; // no memory for the picture: the module says so
      }
      const perRow = rowBytes / Samples.BYTES_PER_ELEMENT;
      data.set(new Samples(module.HEAPU8.buffer, at, count * perRow), first * perRow);
      return 1;
    };
    try {
      return { result: call(TO_JAVASCRIPT), data };
    } finally {
      module.psdwebTakeRows = null;
    }
  }

  function pictureOf({ text, profile, pixels, bytes }, sixteen, data) {
    const info = infoOf(JSON.parse(text), profile);
    const picture = {
      width: info.width, height: info.height, kind: sixteen ? 'rgba16' : 'rgba', depth: sixteen ? 16 : 8,
      transparency: info.transparency, profile: info.profile, resolution: info.resolution, notes: info.notes,
      colourMode: info.colourMode,
    };
    if (data) {
      picture.data = data;
      picture.free = () => {};
      return picture;
    }
    // A view of the module's memory, made anew at each use: memory that
    // grows is a new buffer, which an older view no longer sees.
    const Samples = sixteen ? Uint16Array : Uint8ClampedArray;
    const length = bytes / Samples.BYTES_PER_ELEMENT;
    let at = pixels;
    Object.defineProperty(picture, 'data', {
      enumerable: true,
      get() {
        if (at === 0) throw new Error('the picture was freed');
        return new Samples(module.HEAPU8.buffer, at, length);
      },
    });
    picture.free = () => {
      if (at !== 0) module._free(at);
      at = 0;
    };
    return picture;
  }

  // A picture: copied out block by block, or left in the module's memory
  // as a view; decodeAt(path, flags) makes the binding's result.
  function decodedPicture(source, options, flags, decodeAt) {
    const sixteen = options.depth === 16;
    return withDocument(source, (path) => withText(path, (at) => {
      if (options.view) return pictureOf(taken(decodeAt(at, flags), true), sixteen, null);
      const { result, data } = streamed(sixteen, (toJavaScript) => taken(decodeAt(at, flags | toJavaScript), false));
      return pictureOf(result, sixteen, data);
    }));
  }

  return {
    describe(source, options = {}) {
      const [maxPixels, oversize] = limitsOf(options);
      return withDocument(source, (path) => withText(path, (at) => {
        const { text, profile } = taken(module._psdweb_describe(at, maxPixels, oversize), false);
        return infoOf(JSON.parse(text), profile);
      }));
    },
    decode(source, options = {}) {
      const [maxPixels, oversize] = limitsOf(options);
      const flags = decodeOptionsOf({ ...options, withMask: false });
      return decodedPicture(source, options, flags, (at, f) => module._psdweb_decode(at, maxPixels, oversize, f));
    },
    layers(source) {
      return withDocument(source, (path) => withText(path, (at) => {
        const { text } = taken(module._psdweb_layers(at), false);
        const { layers, stopped } = JSON.parse(text);
        if (stopped) layers.stopped = stopped;
        return layers;
      }));
    },
    decodeLayer(source, index, options = {}) {
      if (!Number.isInteger(index) || index < 0) throw new TypeError('a layer index is a whole number from 0');
      const [maxPixels, oversize] = limitsOf(options);
      const flags = decodeOptionsOf({ ...options, fromLayers: false, keepMatte: false });
      return decodedPicture(source, options, flags,
        (at, f) => module._psdweb_decode_layer(at, index, maxPixels, oversize, f));
    },
    toPNG(source, options = {}) {
      const [maxPixels, oversize] = limitsOf(options);
      const flags = decodeOptionsOf({ keepMatte: options.keepMatte, colour: options.colour });
      return withDocument(source, (path) => {
        const png = `${path}.png`;
        try {
          withText(path, (document) => withText(png, (out) =>
            taken(module._psdweb_to_png(document, out, maxPixels, oversize, flags), false)));
          return module.FS.readFile(png);
        } finally {
          if (module.FS.analyzePath(png).exists) module.FS.unlink(png);
        }
      });
    },
  };
}

// The machine's default CMYK press profile, where the engine reads files
// (Node) and it is installed, in the module's files where the library
// looks for it: CMYK documents without a profile of their own then read as
// psdtool reads them on that machine. Elsewhere, the formula.
async function placePressProfile(module, localFile) {
  const path = localFile ? module.UTF8ToString(module._psdweb_press_profile()) : '';
  const bytes = path ? await localFile(path) : null;
  if (!bytes) return;
  module.FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
  module.FS.writeFile(path, bytes);
}

/** The package's calls, for a way to fetch its .wasm files by name, and
 * (where files can be read) to read one of the machine's. */
export function packageOver(fetchModule) {
  let calls = null, starting = null, simdUsed = null;
  const ready = () => {
    if (!calls) throw new Error('init() must have finished before this call');
    return calls;
  };
  return {
    PsdError,
    /** Loads the module: the SIMD build where the engine has wasm's SIMD,
     * else the baseline one (options.simd: true or false to choose). */
    async init(options = {}) {
      if (calls) return;
      starting ??= (async () => {
        const simd = options.simd ?? WebAssembly.validate(SIMD_PROBE);
        const name = simd ? 'psdfilter-simd' : 'psdfilter-baseline';
        const { create, wasmBinary, localFile } = await fetchModule(name, options);
        const module = await create({ wasmBinary, print: () => {}, printErr: () => {} });
        await placePressProfile(module, localFile);
        calls = callsOver(module);
        simdUsed = simd;
      })();
      try {
        await starting;
      } catch (error) {
        starting = null;
        throw error;
      }
    },
    /** Whether the SIMD build was loaded; null before init(). */
    usesSimd: () => simdUsed,
    describe: (source, options) => ready().describe(source, options),
    decode: (source, options) => ready().decode(source, options),
    layers: (source) => ready().layers(source),
    decodeLayer: (source, index, options) => ready().decodeLayer(source, index, options),
    toPNG: (source, options) => ready().toPNG(source, options),
  };
}
