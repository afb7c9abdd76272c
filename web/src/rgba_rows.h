// Rows of the library's kinds as RGBA, the layout of the web's ImageData:
// 8-bit RGB or RGBA (what a read asked for 8-bit RGB gives), or any kind
// the library delivers as 16-bit RGBA.
#pragma once

#include <cstddef>
#include <cstdint>

namespace psdweb {

// Bytes of an RGBA picture of these sides and bits a sample; 0 when that
// would pass what a size_t holds.
size_t rgbaBytes(int32_t width, int32_t height, int bits);

// Row of `kind` (PSDHOST_RGB or PSDHOST_RGBA) as 8-bit RGBA; false for any
// other kind.
bool rgba8Row(int32_t kind, const uint8_t *row, int32_t width, uint8_t *out);
// Row of any kind the library delivers (the F32 kinds apart) as 16-bit
// RGBA, 8-bit samples widened by 257 so that 255 stays white; palette:
// 768 bytes of RGB triples, for PSDHOST_INDEXED. False for a kind it lacks.
bool rgba16Row(int32_t kind, const uint8_t *row, int32_t width, const uint8_t *palette, uint16_t *out);

}  // namespace psdweb
