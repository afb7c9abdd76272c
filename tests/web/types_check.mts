// The package's types as a user's TypeScript meets them: this file must
// compile (tsc --noEmit, strict), and the lines marked as errors must not.
import * as psd from 'psdfilter';
import { PsdWorker } from 'psdfilter/worker-client';

export async function uses(bytes: Uint8Array, path: string): Promise<number> {
  await psd.init({ simd: false });
  const info: psd.Info = psd.describe(bytes, { maxPixels: 0 });
  const eight = psd.decode(bytes);
  const clamped: Uint8ClampedArray = eight.data;
  const sixteen = psd.decode(bytes, { depth: 16, colour: 'srgb', view: true });
  const wide: Uint16Array = sixteen.data;
  sixteen.free();
  const layers = psd.layers(bytes);
  const first: psd.Layer | undefined = layers[0];
  const layer = psd.decodeLayer(bytes, first?.index ?? 0, { withMask: true });
  const png: Uint8Array = psd.toPNG(bytes);
  try {
    psd.decode(new Uint8Array(4));
  } catch (error) {
    if (error instanceof psd.PsdError) return error.status + error.code.length;
  }
  // @ts-expect-error: a depth of 12 is none the package gives
  psd.decode(bytes, { depth: 12 });
  // @ts-expect-error: a path is not a document's bytes
  psd.describe(path);
  const worker: PsdWorker | null = null;
  return info.width + clamped.length + wide.length + layer.width + png.length + (worker ? 1 : 0) +
    (info.profile?.bytes?.length ?? 0) + (layers.stopped ? 1 : 0);
}
