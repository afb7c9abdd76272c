// Documents of 32 bits a channel store linear light as IEEE floats, 1.0 the
// brightest white a display shows. Viewers expect sRGB, so the light is
// encoded with the sRGB transfer function into 16-bit samples: storing the
// linear values as they are, as other readers do, shows them far too dark.
#pragma once

#include <cstddef>
#include <cstdint>

namespace psdhost {

// round(encode(x) x 65535) for x clamped to [0, 1], where encode is sRGB's
// transfer function; NaN is 0.
uint16_t srgbEncoded16(float linear);

// count big-endian floats at in to big-endian 16-bit encoded samples at
// out. out may be in itself: sample i is written only after it is read,
// and never past byte 4i + 1.
void encodeLinearRow(const uint8_t *in, uint8_t *out, size_t count);

// The linear light a 16-bit encoded code stands for, in [0, 1].
double srgbDecoded16(uint16_t code);

// count big-endian floats at in, of a quantity that is no light (alpha), to
// big-endian 16-bit samples round(x x 65535), x clamped to [0, 1]; in place
// as encodeLinearRow.
void scaleUnitRow(const uint8_t *in, uint8_t *out, size_t count);

}  // namespace psdhost
