#include "psd/read/unpack_row.h"

#include <cstring>

namespace psd {

namespace {

inline void copyStrided(uint8_t *out, int32_t step, const uint8_t *in, int32_t count) {
    if (step == 1) {
        std::memcpy(out, in, static_cast<size_t>(count));
        return;
    }
    for (int32_t i = 0; i < count; ++i) out[int64_t{i} * step] = in[i];
}

inline void fillStrided(uint8_t *out, int32_t step, uint8_t value, int32_t count) {
    if (step == 1) {
        std::memset(out, value, static_cast<size_t>(count));
        return;
    }
    for (int32_t i = 0; i < count; ++i) out[int64_t{i} * step] = value;
}

}  // namespace

int32_t unpackRow(const uint8_t *packed, int32_t packedCount, uint8_t *out, int32_t step,
                  int32_t wanted) {
    int32_t produced = 0;
    int32_t next = 0;
    while (produced < wanted && next < packedCount) {
        const auto header = static_cast<int8_t>(packed[next++]);
        uint8_t *at = out + int64_t{produced} * step;
        const int32_t remaining = wanted - produced;
        if (header >= 0) {
            int32_t count = header + 1;
            if (count > remaining) count = remaining;
            const int32_t available = packedCount - next;
            if (count > available) count = available;
            copyStrided(at, step, packed + next, count);
            next += count;
            produced += count;
        } else if (header != -128) {
            if (next >= packedCount) break;
            int32_t count = 1 - header;
            if (count > remaining) count = remaining;
            fillStrided(at, step, packed[next++], count);
            produced += count;
        }
    }
    const int32_t yielded = produced;
    if (produced < wanted) fillStrided(out + int64_t{produced} * step, step, 0, wanted - produced);
    return yielded;
}

}  // namespace psd
