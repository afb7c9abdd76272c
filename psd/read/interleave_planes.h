// Joining channel rows decoded side by side into the host's interleaved row.
#pragma once

#include <cstdint>

namespace psd {

// Pixel bytes from planes: out[i * channels + c] = planes[c * planeStride + i]
// for i < counts[c], for channels 3 or 4. Other channel counts copy nothing.
// Writes no byte of out beyond the largest i * channels + c so defined, and
// reads no plane byte at or past its count.
void interleavePlanes(const uint8_t *planes, int64_t planeStride, const int32_t *counts, int32_t channels,
                      uint8_t *out);

// The same without processor-specific instructions.
void interleavePlanesPortable(const uint8_t *planes, int64_t planeStride, const int32_t *counts, int32_t channels,
                              uint8_t *out);

}  // namespace psd
