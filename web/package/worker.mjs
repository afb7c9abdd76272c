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
    const moved = result?.data?.buffer ?? (result instanceof Uint8Array ? result.buffer : null);
    self.postMessage({ id, result: { ...result, free: undefined } }, moved ? [moved] : []);
  } catch (error) {
    self.postMessage({ id, error: { name: error.name, message: error.message, status: error.status, code: error.code } });
  }
};
