#include "psd/write/pack_row.h"

namespace psd {

namespace {

constexpr int32_t kMaxLiteral = 127;
constexpr int32_t kMaxRunExtra = 126;  // a run of r + 1 bytes, r at most 126

// Counts how many bytes after row[i] repeat it, up to 126, never reaching
// past the last byte.
inline int32_t scanRun(const uint8_t *row, int32_t n, int32_t i) {
    int32_t r = 0;
    while (r < kMaxRunExtra && i + r < n - 1 && row[i + r + 1] == row[i + r]) ++r;
    return r;
}

}  // namespace

int32_t packRow(const uint8_t *row, int32_t n, uint8_t *out) {
    int32_t length = 0;
    // Literal bytes are written in place behind a reserved header byte that
    // is filled in when the packet closes; the packets come out in the same
    // order as if the bytes were held back until then.
    int32_t literalHeader = 0;
    int32_t literalCount = 0;
    auto closeLiteral = [&] {
        if (literalCount == 0) return;
        out[literalHeader] = static_cast<uint8_t>(literalCount - 1);
        literalCount = 0;
    };

    int32_t i = 0;
    while (i < n) {
        const int32_t r = scanRun(row, n, i);
        if (r >= 2 || literalCount == kMaxLiteral) closeLiteral();
        if (r >= 2) {
            out[length++] = static_cast<uint8_t>(256 - r);
            out[length++] = row[i];
            i += r + 1;
        } else {
            if (literalCount == 0) literalHeader = length++;
            out[length++] = row[i];
            ++literalCount;
            ++i;
        }
    }
    closeLiteral();
    return length;
}

}  // namespace psd
