// The package in a browser or a worker: the module's .wasm fetched from
// beside this file (options.wasmURL or options.wasmBinary to serve it
// from elsewhere).
import { packageOver } from './lib/core.mjs';

async function wasmBytes(name, options) {
  if (options.wasmBinary) return options.wasmBinary;
  const url = options.wasmURL ?? new URL(`./dist/${name}.wasm`, import.meta.url);
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot fetch ${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

const calls = packageOver(async (name, options) => ({
  create: (await import(`./dist/${name}.mjs`)).default,
  wasmBinary: await wasmBytes(name, options),
}));

export const { init, usesSimd, describe, decode, layers, decodeLayer, toPNG, PsdError } = calls;
