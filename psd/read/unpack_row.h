#pragma once

#include <cstdint>

#include "psd/packbits.h"

namespace psd {

// Expands PackBits packets into wanted bytes, decoded byte k going to
// out[k * step]. Takes no byte beyond packed[packedCount - 1] and writes no
// more than wanted bytes: a packet that reaches past the row is cut. When the
// packets run out first, the rest of the row is set to zero, so a short row
// never shows bytes of an earlier one. Returns the bytes the packets yielded.
int32_t unpackRow(const uint8_t *packed, int32_t packedCount, uint8_t *out, int32_t step,
                  int32_t wanted);

// The same for step 1, which unpackRow also takes on processors with SSSE3.
int32_t unpackRowContiguous(const uint8_t *packed, int32_t packedCount, uint8_t *out, int32_t wanted);

// The same without processor-specific instructions: what unpackRow does on a
// processor without SSSE3.
int32_t unpackRowPortable(const uint8_t *packed, int32_t packedCount, uint8_t *out, int32_t step,
                          int32_t wanted);

}  // namespace psd
