// PackBits packets as the format defines them, header-only and free of
// allocation, for the filter and for the host library alike: a header byte
// below 128 starts a literal of header + 1 bytes, one above 128 a run of
// 257 - header copies of the next byte, and 128 is a no-op.
#pragma once

#include <cstdint>

namespace psd {

// The leading bytes of packed that the packets need to yield wanted bytes,
// or -1 when the packedCount bytes run out first: a packed row cut short
// after its last needed packet (a trailing no-op byte, say) is still whole.
inline int64_t packedBytesNeeded(const uint8_t *packed, int32_t packedCount, int64_t wanted) {
    int64_t used = 0, yielded = 0;
    while (yielded < wanted) {
        if (used >= packedCount) return -1;
        const uint8_t header = packed[used];
        if (header < 128) {
            used += 2 + header;  // a literal of header + 1 bytes
            yielded += header + 1;
        } else if (header > 128) {
            used += 2;  // a run of 257 - header bytes
            yielded += 257 - header;
        } else {
            used += 1;  // no-op
        }
        if (used > packedCount) return -1;
    }
    return used;
}

}  // namespace psd
