#pragma once

#include <cstdint>

namespace psd {

// PackBits-encodes n bytes of row into out: literal packets of at most 127
// bytes, repeat packets for runs of 3 to 127. Reads no byte past row[n - 1].
// out must hold 2 x n bytes (the worst case is n + ceil(n / 127)). Returns
// the packed length.
int32_t packRow(const uint8_t *row, int32_t n, uint8_t *out);

// The largest packed length packRow can give for an n-byte row.
inline int64_t packedLengthBound(int64_t n) {
    return n + (n + 126) / 127;
}

}  // namespace psd
