// The package for require(): the ES module's calls, once init() has loaded it.
'use strict';

let calls = null;
const ready = () => {
  if (!calls) throw new Error('init() must have finished before this call');
  return calls;
};

exports.init = async (options) => {
  const loaded = await import('./node.mjs');
  await loaded.init(options);
  calls = loaded;
  exports.PsdError = loaded.PsdError;
};
exports.usesSimd = () => (calls ? calls.usesSimd() : null);
exports.describe = (...args) => ready().describe(...args);
exports.decode = (...args) => ready().decode(...args);
exports.layers = (...args) => ready().layers(...args);
exports.decodeLayer = (...args) => ready().decodeLayer(...args);
exports.toPNG = (...args) => ready().toPNG(...args);
