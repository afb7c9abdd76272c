// A module Web Worker that runs the package's calls off the page's thread:
// new Worker(new URL('psdfilter/worker.mjs', import.meta.url), { type: 'module' }),
// driven by PsdWorker (psdfilter/worker-client). Bytes come in and pixels
// go out as transferred buffers, never copied between the threads.
import { init, describe, decode, layers, decodeLayer, toPNG } from './browser.mjs';

const calls = { describe, decode, layers, decodeLayer, toPNG };

self.onmessage = async ({ data: { id, call, bytes, index, options } }) => {
  try {
    await init(options?.init);
    const args = call === 'decodeLayer' ? [bytes, index, options] : [bytes, options];
    const result = calls[call](...args);
    // A picture's pixels and a PNG's bytes are moved, not copied; a
    // picture goes without its free(), which has nothing to free here.
    const picture = typeof result?.free === 'function';
    const moved = picture ? result.data.buffer : result instanceof Uint8Array ? result.buffer : null;
    const sent = picture ? { ...result, free: undefined } : result;
    self.postMessage({ id, result: sent }, moved ? [moved] : []);
  } catch (error) {
    self.postMessage({ id, error: { name: error.name, message: error.message, status: error.status, code: error.code } });
  }
};
