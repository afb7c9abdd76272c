/** A document as bytes: a Uint8Array (a Node Buffer among them), an ArrayBuffer or another view. */
export type DocumentBytes = Uint8Array | ArrayBuffer | ArrayBufferView;

export interface Limits {
  /** Refuse documents of more pixels (default 268,435,456; 0: no limit). */
  maxPixels?: number;
  /** Read documents wider or taller than 30,000 pixels. */
  allowOversize?: boolean;
}

export interface InitOptions {
  /** true or false to choose the SIMD or baseline build; by default the engine's support decides. */
  simd?: boolean;
  /** The .wasm's bytes, where the package cannot read or fetch them itself. */
  wasmBinary?: Uint8Array | ArrayBuffer;
  /** In a browser: where to fetch the .wasm from (default: dist/ beside the package's files). */
  wasmURL?: string | URL;
}

export interface Profile {
  /** Its description, as applications show it. */
  name: string;
  /** The standard sRGB profile. */
  isSrgb: boolean;
  /** The ICC profile's bytes. */
  bytes: Uint8Array | null;
}

export interface Resolution { x: number; y: number; unit: 'in' | 'cm'; }

export type Transparency =
  | null | 'matted over white' | 'stored as is' | 'saved selections' | 'not delivered' | 'not examined';

export interface Info {
  width: number;
  height: number;
  /** The rows of the document's own kind: 'rgb', 'rgba16', 'grey', 'indexed', 'bitmap', ... */
  kind: string;
  colourMode: string;
  /** Bits a channel, as the header says. */
  depth: number;
  channels: number;
  compression: 'PackBits' | 'none';
  transparency: Transparency;
  /** false: the merged image is the placeholder the document holds, and decode() draws it from its layers. */
  hasComposite: boolean;
  /** RGB triples of an indexed document. */
  palette: Uint8Array | null;
  /** What a user should hear, a line each. */
  notes: string[];
  profile: Profile | null;
  /** Pixels per inch. */
  resolution: Resolution | null;
}

export interface DecodeOptions extends Limits {
  /** 8 (default): Uint8ClampedArray RGBA, as ImageData holds; 16: Uint16Array RGBA. */
  depth?: 8 | 16;
  /** Transparent colours as stored, over white. */
  keepMatte?: boolean;
  /** 'srgb': samples converted to sRGB from the document's profile; default 'as-stored'. */
  colour?: 'srgb' | 'as-stored';
  /** The document drawn from its layers, not its merged image. */
  fromLayers?: boolean;
  /** data as a view of the module's memory, without a copy, until free(). */
  view?: boolean;
}

export interface Picture<Data = Uint8ClampedArray | Uint16Array> {
  width: number;
  height: number;
  kind: 'rgba' | 'rgba16';
  depth: 8 | 16;
  /** RGBA samples, row after row, top first. */
  data: Data;
  colourMode: string;
  transparency: Transparency;
  profile: Profile | null;
  resolution: Resolution | null;
  notes: string[];
  /** Gives a view's memory back; a copy needs none (a no-op). */
  free(): void;
}

export interface Layer {
  /** Its record's place in the file, 0 the bottom one: what decodeLayer() takes. */
  index: number;
  /** The index of the group it lies in, or -1 at the top level. */
  parent: number;
  depth: number;
  name: string;
  kind: 'pixel' | 'group' | 'adjustment' | 'fill' | 'shape' | 'type' | 'smartobject';
  blendMode: string;
  top: number; left: number; bottom: number; right: number;
  opacity: number;
  fillOpacity: number;
  visible: boolean;
  clipping: boolean;
  hasPixels: boolean;
  hasMask: boolean;
  hasVectorMask: boolean;
  id: number;
}

export class PsdError extends Error {
  /** The library's stable status number. */
  status: number;
  /** Its name: 'PSDHOST_DAMAGED', 'PSDHOST_LIMIT', ... */
  code: string;
}

export function init(options?: InitOptions): Promise<void>;
/** Whether the SIMD build was loaded; null before init(). */
export function usesSimd(): boolean | null;
export function describe(bytes: DocumentBytes, options?: Limits): Info;
export function decode(bytes: DocumentBytes, options?: DecodeOptions & { depth?: 8 }): Picture<Uint8ClampedArray>;
export function decode(bytes: DocumentBytes, options: DecodeOptions & { depth: 16 }): Picture<Uint16Array>;
/** The layers, top first, each group before the layers in it; `stopped` says why a damaged list ends early. */
export function layers(bytes: DocumentBytes): Layer[] & { stopped?: string };
export function decodeLayer(bytes: DocumentBytes, index: number,
  options?: Omit<DecodeOptions, 'fromLayers' | 'keepMatte'> & { withMask?: boolean }): Picture;
/** The merged image as PNG bytes of its own kind, profile and resolution kept. */
export function toPNG(bytes: DocumentBytes, options?: Limits & { keepMatte?: boolean; colour?: 'srgb' | 'as-stored' }): Uint8Array;
