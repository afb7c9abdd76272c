#pragma once

#include <cstdint>

namespace psd {

// Brings channel c (0 to 2) of an RGB row of width pixels to the front of
// the same buffer: byte i takes byte c + 3i. The buffer holds 3 x width
// bytes; nothing outside them is read or written.
void gatherChannel(uint8_t *row, int32_t width, int32_t channel);

// The same without processor-specific instructions.
void gatherChannelPortable(uint8_t *row, int32_t width, int32_t channel);

}  // namespace psd
