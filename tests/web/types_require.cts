// The package's types as a CommonJS user's TypeScript meets them.
import psd = require('psdfilter');

export async function width(bytes: Uint8Array): Promise<number> {
  await psd.init();
  return psd.describe(bytes).width;
}
