// The page's side of worker.mjs: each call's bytes are handed to the worker
// (their buffer is transferred, so the caller's view of it is emptied;
// pass a copy to keep one) and its picture comes back the same way.
export class PsdWorker {
  constructor(worker) {
    this.worker = worker ?? new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
    this.waiting = new Map();
    this.serial = 0;
    this.worker.onmessage = ({ data: { id, result, error } }) => {
      const { resolve, reject } = this.waiting.get(id);
      this.waiting.delete(id);
      if (!error) return resolve(result);
      const failure = new Error(error.message);
      Object.assign(failure, error);
      reject(failure);
    };
  }

  call(call, bytes, options, index) {
    const id = ++this.serial;
    const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.worker.postMessage({ id, call, bytes: view, index, options }, [view.buffer]);
    });
  }

  describe(bytes, options) { return this.call('describe', bytes, options); }
  decode(bytes, options) { return this.call('decode', bytes, { ...options, view: false }); }
  layers(bytes) { return this.call('layers', bytes); }
  decodeLayer(bytes, index, options) { return this.call('decodeLayer', bytes, { ...options, view: false }, index); }
  toPNG(bytes, options) { return this.call('toPNG', bytes, options); }
  terminate() { this.worker.terminate(); }
}
