#include "host/colour/matte_detection.h"

#include "host/system/avx2.h"
#include "host/colour/matte.h"

namespace psdhost {

namespace {

// 8-bit rows, the common case, without the general sample access and
// without a branch a sample, so that the compiler can take many at once:
// a sample breaks the bound when stored + alpha < 254, alpha not 0 (an
// alpha of 255 never does).
template <size_t Colours>
bool bytesKeepWhiteMatte(const uint8_t *row, size_t width) {
    unsigned broken = 0;
    for (size_t x = 0; x < width; ++x, row += Colours + 1) {
        const unsigned alpha = row[Colours];
        for (size_t c = 0; c < Colours; ++c) broken |= (alpha != 0) & (row[c] + alpha < 254u);
    }
    return broken == 0;
}

#if PSDHOST_AVX2
// 32 bytes at a time, each sample beside its pixel's alpha: a check as
// long as the load was what a matted read cost beyond the load itself.
// Returns false when a sample of the bytes done breaks the bound, and sets
// done to the whole pixels checked; the rest are the caller's.
PSDHOST_AVX2_FUNCTION bool bytesKeepWhiteMatteAvx2(const uint8_t *row, size_t bytes, size_t colours, size_t &done) {
    // Each byte's pixel's alpha, within each 16-byte lane (pixels of 4 and
    // 2 bytes never cross one), and where the alphas themselves are.
    const __m256i alphaOf = colours == 3
                                ? _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7, 7,
                                                   7, 11, 11, 11, 11, 15, 15, 15, 15)
                                : _mm256_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15, 1, 1, 3, 3, 5, 5, 7,
                                                   7, 9, 9, 11, 11, 13, 13, 15, 15);
    const __m256i alphaPlace =
        colours == 3 ? _mm256_set1_epi32(static_cast<int32_t>(0xff000000u)) : _mm256_set1_epi16(static_cast<int16_t>(0xff00));
    const __m256i least = _mm256_set1_epi8(static_cast<char>(254)), zero = _mm256_setzero_si256();
    __m256i kept = _mm256_set1_epi8(-1);
    size_t at = 0;
    for (; at + 32 <= bytes; at += 32) {
        const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + at));
        const __m256i alpha = _mm256_shuffle_epi8(samples, alphaOf);
        // stored + alpha, saturated at 255, is below 254 exactly where the
        // sum is: those samples break the bound unless alpha is 0.
        const __m256i sum = _mm256_adds_epu8(samples, alpha);
        const __m256i atLeast = _mm256_cmpeq_epi8(_mm256_max_epu8(sum, least), sum);
        const __m256i clear = _mm256_cmpeq_epi8(alpha, zero);
        kept = _mm256_and_si256(kept, _mm256_or_si256(_mm256_or_si256(atLeast, clear), alphaPlace));
    }
    done = at / (colours + 1);
    return _mm256_movemask_epi8(kept) == -1;
}
#endif

bool bytesKeepWhiteMatte(const uint8_t *row, size_t width, size_t colours) {
#if PSDHOST_AVX2
    if (haveAvx2()) {
        size_t done = 0;
        if (!bytesKeepWhiteMatteAvx2(row, width * (colours + 1), colours, done)) return false;
        row += done * (colours + 1);
        width -= done;
    }
#endif
    return colours == 3 ? bytesKeepWhiteMatte<3>(row, width) : bytesKeepWhiteMatte<1>(row, width);
}

}  // namespace

bool keepsWhiteMatte(const uint8_t *row, size_t width, const RowFormat &format) {
    const MattedSamples s(format);
    if (format.bitDepth == 8) return bytesKeepWhiteMatte(row, width, s.colours);
    const size_t in = s.colours + 1;
    for (size_t x = 0; x < width; ++x) {
        const uint32_t alpha = s.at(row, x * in + s.colours);
        for (size_t c = 0; c < s.colours; ++c)
            if (!s.keepsWhiteMatte(s.at(row, x * in + c), alpha)) return false;
    }
    return true;
}

void MatteBound::begin(const RowFormat &format) {
    const bool alpha = format.kind == ImageKind::Rgba || format.kind == ImageKind::GreyAlpha;
    width_ = alpha && (format.bitDepth == 8 || format.bitDepth == 16) ? static_cast<size_t>(format.width) : 0;
    format_ = format;
    broken_ = false;
}

bool MatteBound::look(const uint8_t *row) {
    broken_ = broken_ || !keepsWhiteMatte(row, width_, format_);
    return !broken_;
}

const char *storedColoursText(StoredColours colours) {
    return colours == StoredColours::OverWhite ? "matted over white" : "colours stored as they are";
}

}  // namespace psdhost
