import type { DecodeOptions, DocumentBytes, Info, Layer, Limits, Picture } from './index.js';

/** Runs the package's calls in a module Web Worker; a call's bytes are transferred to it. */
export class PsdWorker {
  constructor(worker?: Worker);
  describe(bytes: DocumentBytes, options?: Limits): Promise<Info>;
  decode(bytes: DocumentBytes, options?: Omit<DecodeOptions, 'view'>): Promise<Omit<Picture, 'free'>>;
  layers(bytes: DocumentBytes): Promise<Layer[]>;
  decodeLayer(bytes: DocumentBytes, index: number, options?: { depth?: 8 | 16; withMask?: boolean }):
    Promise<Omit<Picture, 'free'>>;
  toPNG(bytes: DocumentBytes, options?: Limits): Promise<Uint8Array>;
  terminate(): void;
}
