// The smallest module that uses a SIMD instruction (i8x16.popcnt of an
// i8x16.splat): engines without wasm's SIMD do not validate it.
export const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);
