/*
 * Turns separate channel planes into interleaved pixels. Where the processor has SSSE3, whole
 * groups of sixteen pixels are joined by byte shuffles as far as every channel has data, and a
 * plain loop finishes from there. Without it the plain loop does the whole row, with the same
 * result.
 */
#include "psd/read/interleave_planes.h"

#include "psd/ssse3.h"

namespace psd {

namespace {

// Pixels from first on, each channel up to its own count.
void interleaveFrom(int32_t first, const uint8_t *planes, int64_t planeStride, const int32_t *counts,
                    int32_t channels, uint8_t *out) {
    for (int32_t c = 0; c < channels; ++c) {
        const uint8_t *plane = planes + c * planeStride;
        // Positions past a channel's count keep what out already held. The index is widened to 64
        // bits before the multiplication so that it cannot overflow.
        for (int32_t i = first; i < counts[c]; ++i) out[int64_t{i} * channels + c] = plane[i];
    }
}

#if PSD_SSSE3
int32_t smallestCount(const int32_t *counts, int32_t channels) {
    // The vector loop loads sixteen bytes from every plane at once, so it may go only as far as
    // the shortest one.
    int32_t n = counts[0];
    for (int32_t c = 1; c < channels; ++c)
        if (counts[c] < n) n = counts[c];
    return n < 0 ? 0 : n;
}

// For output block b of sixteen pixels' Channels bytes: which byte of
// channel c's sixteen each output byte takes (0x80: another channel's).
template <int32_t Channels>
struct JoinMasks {
    uint8_t take[Channels][Channels][16];  // [block][channel][byte]
};

template <int32_t Channels>
constexpr JoinMasks<Channels> joinMasks() {
    JoinMasks<Channels> m{};
    for (int32_t block = 0; block < Channels; ++block)
        for (int32_t c = 0; c < Channels; ++c)
            for (int32_t j = 0; j < 16; ++j) {
                // For three channels, byte 0 of block 1 is output byte 16: 16 % 3 = 1 and 16 / 3 =
                // 5, so it takes byte 5 of channel 1 and is marked 0x80 for the other two.
                const int32_t at = block * 16 + j;
                m.take[block][c][j] = at % Channels == c ? static_cast<uint8_t>(at / Channels) : 0x80;
            }
    return m;
}

// Sixteen pixels at a time; returns the pixels done (whole groups of 16
// below n), the caller finishing the rest.
template <int32_t Channels>
PSD_SSSE3_FUNCTION int32_t joinSsse3(const uint8_t *planes, int64_t planeStride, int32_t n,
                                                   uint8_t *out) {
    alignas(16) static constexpr JoinMasks<Channels> kMasks = joinMasks<Channels>();
    __m128i take[Channels][Channels];
    for (int32_t block = 0; block < Channels; ++block)
        for (int32_t c = 0; c < Channels; ++c)
            take[block][c] = _mm_load_si128(reinterpret_cast<const __m128i *>(kMasks.take[block][c]));
    int32_t i = 0;
    // With n = 40 this stops at 32, and the caller's loop places pixels 32 to 39.
    for (; i + 16 <= n; i += 16, out += 16 * Channels) {
        __m128i bytes[Channels];
        for (int32_t c = 0; c < Channels; ++c)
            bytes[c] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(planes + c * planeStride + i));
        for (int32_t block = 0; block < Channels; ++block) {
            // A shuffle writes zero wherever its mask byte is 0x80, and each output byte belongs
            // to exactly one channel, so OR merges the channels without disturbing one another.
            __m128i joined = _mm_shuffle_epi8(bytes[0], take[block][0]);
            for (int32_t c = 1; c < Channels; ++c) joined = _mm_or_si128(joined, _mm_shuffle_epi8(bytes[c], take[block][c]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * block), joined);
        }
    }
    return i;
}

#endif

}  // namespace

void interleavePlanesPortable(const uint8_t *planes, int64_t planeStride, const int32_t *counts, int32_t channels,
                              uint8_t *out) {
    if (channels != 3 && channels != 4) return;
    interleaveFrom(0, planes, planeStride, counts, channels, out);
}

void interleavePlanes(const uint8_t *planes, int64_t planeStride, const int32_t *counts, int32_t channels,
                      uint8_t *out) {
#if PSD_SSSE3
    if ((channels == 3 || channels == 4) && haveSsse3()) {
        const int32_t n = smallestCount(counts, channels);
        const int32_t done = channels == 3 ? joinSsse3<3>(planes, planeStride, n, out)
                                           : joinSsse3<4>(planes, planeStride, n, out);
        interleaveFrom(done, planes, planeStride, counts, channels, out);
        return;
    }
#endif
    interleavePlanesPortable(planes, planeStride, counts, channels, out);
}

}  // namespace psd
