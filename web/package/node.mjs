// The package in Node: the module's .wasm read from the package's folder.
import { readFile } from 'node:fs/promises';
import { packageOver } from './lib/core.mjs';

const calls = packageOver(async (name, options) => ({
  create: (await import(`./dist/${name}.mjs`)).default,
  wasmBinary: options.wasmBinary ?? (await readFile(new URL(`./dist/${name}.wasm`, import.meta.url))),
  localFile: (path) => readFile(path).catch(() => null),
}));

export const { init, usesSimd, describe, decode, layers, decodeLayer, toPNG, PsdError } = calls;
