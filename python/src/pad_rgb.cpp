#include "pad_rgb.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PAD_WITH_SSSE3 1
#endif

// The word arithmetic below is for little-endian machines, the only ones
// this package is built for.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are packed into little-endian words");

namespace {

// A word at a time: four bytes read from each pixel's place (the fourth is
// the next pixel's red, replaced), so the last pixel, whose fourth byte lies
// past the row, is copied by bytes.
void padPixels(const uint8_t *rgb, size_t pixels, uint8_t *out) {
    const uint32_t opaque = 0xFF000000u;
    size_t x = 0;
    for (; x + 1 < pixels; ++x, rgb += 3, out += 4) {
        uint32_t v;
        std::memcpy(&v, rgb, 4);
        v = (v & 0x00FFFFFFu) | opaque;  // little-endian: red, green, blue, 255
        std::memcpy(out, &v, 4);
    }
    if (x < pixels) out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2], out[3] = 255;
}

#if PAD_WITH_SSSE3
// Four pixels at a time from sixteen bytes read, of which twelve are used:
// the loop stops while at least sixteen bytes of the row are left, and the
// rest goes a word at a time.
__attribute__((target("ssse3"))) void padPixelsSsse3(const uint8_t *rgb, size_t pixels, uint8_t *out) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t x = 0;
    for (; x + 6 <= pixels; x += 4, rgb += 12, out += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(_mm_shuffle_epi8(in, spread), opaque));
    }
    padPixels(rgb, pixels - x, out);
}

bool haveSsse3() { return __builtin_cpu_supports("ssse3") != 0; }
#endif

}  // namespace

void padRow(const uint8_t *rgb, size_t pixels, uint8_t *out) {
#if PAD_WITH_SSSE3
    static const bool ssse3 = haveSsse3();
    if (ssse3) return padPixelsSsse3(rgb, pixels, out);
#endif
    padPixels(rgb, pixels, out);
}
