#include "psd/write/gather_channel.h"

#include "psd/ssse3.h"

namespace psd {

namespace {

// Pixels from first on, eight at a time while eight remain. Byte i's read
// at c + 3i never lies before its write at i, and each group's reads are
// made before its writes, so working in place is safe.
void gatherFrom(int32_t first, uint8_t *row, int32_t width, int32_t channel) {
    const uint8_t *from = row + channel;
    int32_t i = first;
    for (; i + 8 <= width; i += 8) {
        const uint8_t *p = from + int64_t{i} * 3;
        const uint8_t b0 = p[0], b1 = p[3], b2 = p[6], b3 = p[9], b4 = p[12], b5 = p[15], b6 = p[18], b7 = p[21];
        uint8_t *q = row + i;
        q[0] = b0, q[1] = b1, q[2] = b2, q[3] = b3, q[4] = b4, q[5] = b5, q[6] = b6, q[7] = b7;
    }
    for (; i < width; ++i) row[i] = from[int64_t{i} * 3];
}

#if PSD_SSSE3
// For channel c: which byte of each of the three 16-byte blocks that hold
// sixteen pixels goes to each of the sixteen places (0x80: none).
struct GatherMasks {
    uint8_t take[3][3][16];  // [channel][block][place]
};

constexpr GatherMasks gatherMasks() {
    GatherMasks m{};
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t block = 0; block < 3; ++block)
            for (int32_t j = 0; j < 16; ++j) {
                const int32_t at = c + 3 * j - 16 * block;  // the byte's place within the block
                m.take[c][block][j] = at >= 0 && at < 16 ? static_cast<uint8_t>(at) : 0x80;
            }
    return m;
}

// Sixteen pixels at a time while the 48 bytes read from c + 3i lie within
// the row; returns the pixels done. The writes at i to i + 15 lie below
// every later read (from c + 3(i + 16) on), so working in place is safe.
PSD_SSSE3_FUNCTION int32_t gatherSsse3(uint8_t *row, int32_t width, int32_t channel) {
    alignas(16) static constexpr GatherMasks kMasks = gatherMasks();
    const __m128i *take = reinterpret_cast<const __m128i *>(kMasks.take[channel]);
    const __m128i t0 = _mm_load_si128(take), t1 = _mm_load_si128(take + 1), t2 = _mm_load_si128(take + 2);
    const int64_t rowBytes = int64_t{width} * 3;
    int32_t i = 0;
    for (; int64_t{i} * 3 + 48 <= rowBytes; i += 16) {
        const uint8_t *p = row + int64_t{i} * 3;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        const __m128i joined =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, t0), _mm_shuffle_epi8(b, t1)), _mm_shuffle_epi8(c, t2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), joined);
    }
    return i;
}
#endif

}  // namespace

void gatherChannelPortable(uint8_t *row, int32_t width, int32_t channel) {
    gatherFrom(0, row, width, channel);
}

void gatherChannel(uint8_t *row, int32_t width, int32_t channel) {
#if PSD_SSSE3
    if (haveSsse3()) {
        gatherFrom(gatherSsse3(row, width, channel), row, width, channel);
        return;
    }
#endif
    gatherChannelPortable(row, width, channel);
}

}  // namespace psd
