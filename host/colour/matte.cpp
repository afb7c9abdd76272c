#include "host/colour/matte.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/system/avx2.h"
#include "host/colour/linear_light.h"

namespace psdhost {

uint8_t withoutMatte(uint8_t stored, uint8_t alpha) {
    if (alpha == 0 || alpha == 255) return stored;
    const int lifted = int{stored} + int{alpha} - 255;
    if (lifted <= 0) return 0;
    const int colour = lifted * 255 / alpha;
    return static_cast<uint8_t>(colour > 255 ? 255 : colour);
}

MattedSamples::MattedSamples(const RowFormat &f)
    : colours(static_cast<size_t>(f.channels()) - 1), bytes(f.bitDepth == 16 ? 2 : 1),
      full(f.bitDepth == 16 ? 65535 : 255), linearLight(f.linearLight && f.bitDepth == 16) {}

uint32_t MattedSamples::at(const uint8_t *row, size_t i) const {
    return bytes == 2 ? (uint32_t{row[2 * i]} << 8 | row[2 * i + 1]) : row[i];
}

void MattedSamples::put(uint8_t *row, size_t i, uint32_t v) const {
    if (bytes == 2) {
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
    } else {
        row[i] = static_cast<uint8_t>(v);
    }
}

uint32_t MattedSamples::withoutMatte(uint32_t stored, uint32_t alpha) const {
    if (alpha == 0 || alpha == full) return stored;
    if (linearLight) {
        const double a = alpha / 65535.0;
        const double light = (srgbDecoded16(static_cast<uint16_t>(stored)) + a - 1) / a;
        return srgbEncoded16(static_cast<float>(light));
    }
    const int64_t lifted = int64_t{stored} + alpha - full;
    if (lifted <= 0) return 0;
    return static_cast<uint32_t>(std::min<int64_t>(lifted * full / alpha, full));
}

bool MattedSamples::keepsWhiteMatte(uint32_t stored, uint32_t alpha) const {
    if (alpha == 0 || alpha == full) return true;
    if (linearLight) return srgbDecoded16(static_cast<uint16_t>(stored)) >= 1 - alpha / 65535.0 - 1 / 255.0;
    return int64_t{stored} >= int64_t{full} - alpha - int64_t{full} / 255;
}

// Colour, then alpha: RGBA, or grey and alpha.
bool hasAlphaLast(const RowFormat &f) { return f.kind == ImageKind::Rgba || f.kind == ImageKind::GreyAlpha; }

bool MatteWriter::begin(const RowFormat &format, std::string &why) {
    active_ = hasAlphaLast(format) && format.bitDepth >= 8 && handling_ != AlphaHandling::KeepStored;
    if (!active_) return next_.begin(format, why);
    format_ = format;
    RowFormat out = format;
    if (handling_ == AlphaHandling::DropAlpha) out.kind = format.kind == ImageKind::Rgba ? ImageKind::Rgb : ImageKind::Grey;
    out_.resize(out.rowBytes());
    return next_.begin(out, why);
}

namespace {

// Every 8-bit colour without the matte, by alpha then stored value: a
// division a sample cost more than the rest of a read.
const uint8_t *unmattedBytes() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 256);
        for (int a = 0; a < 256; ++a)
            for (int s = 0; s < 256; ++s)
                t[static_cast<size_t>(a * 256 + s)] = withoutMatte(static_cast<uint8_t>(s), static_cast<uint8_t>(a));
        return t;
    }();
    return table.data();
}

#if PSDHOST_AVX2
// For each alpha, a multiplier that makes the division a product: for
// 0 <= lifted <= alpha, lifted x 255 / alpha rounded down is
// lifted x m >> 16 with m = 255 x 65536 / alpha rounded up, since the
// product's excess, under 255 / 65536, is less than the 1 / alpha that
// separates a fraction from the next whole number. Alpha 0 and 255 keep
// the stored colour: m = 65536 with nothing taken off.
const int32_t *matteMultipliers() {
    static const std::vector<int32_t> table = [] {
        std::vector<int32_t> t(256, 65536);
        for (int32_t a = 1; a < 255; ++a) t[static_cast<size_t>(a)] = (255 * 65536 + a - 1) / a;
        return t;
    }();
    return table.data();
}

// Eight RGBA pixels at a time, a pixel a 32-bit lane: the table's 1.5 ns a
// pixel was as long as the load that delivered the rows. Returns the pixels
// done, a multiple of 8; the rest are the caller's.
PSDHOST_AVX2_FUNCTION size_t unmatteRgbaAvx2(const uint8_t *row, uint8_t *out, size_t width) {
    const int32_t *multipliers = matteMultipliers();
    const __m256i byte = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 4 * x));
        const __m256i alpha = _mm256_srli_epi32(pixels, 24);
        const __m256i m = _mm256_i32gather_epi32(multipliers, alpha, 4);
        // The white's share, 255 - alpha, but none where alpha is 0 or 255.
        const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi32(alpha, zero), _mm256_cmpeq_epi32(alpha, byte));
        const __m256i white = _mm256_andnot_si256(ends, _mm256_sub_epi32(byte, alpha));
        __m256i unmatted = _mm256_slli_epi32(alpha, 24);
        for (int c = 0; c < 3; ++c) {
            const __m256i stored = _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * c), byte);
            const __m256i lifted = _mm256_max_epi32(_mm256_sub_epi32(stored, white), zero);
            const __m256i colour = _mm256_srli_epi32(_mm256_mullo_epi32(lifted, m), 16);
            unmatted = _mm256_or_si256(unmatted, _mm256_slli_epi32(colour, 8 * c));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * x), unmatted);
    }
    return x;
}
#endif

// 8-bit rows, the common case, without the general sample access.
void unmatteBytes(const uint8_t *row, uint8_t *out, size_t width, size_t colours, AlphaHandling handling) {
    const size_t in = colours + 1;
    if (handling == AlphaHandling::DropAlpha) {
        for (size_t x = 0; x < width; ++x, row += in, out += colours)
            for (size_t c = 0; c < colours; ++c) out[c] = row[c];
        return;
    }
#if PSDHOST_AVX2
    if (colours == 3 && haveAvx2()) {
        const size_t done = unmatteRgbaAvx2(row, out, width);
        row += done * in;
        out += done * in;
        width -= done;
    }
#endif
    const uint8_t *table = unmattedBytes();
    for (size_t x = 0; x < width; ++x, row += in, out += in) {
        const uint8_t a = row[colours];
        const uint8_t *byAlpha = table + size_t{a} * 256;
        for (size_t c = 0; c < colours; ++c) out[c] = byAlpha[row[c]];
        out[colours] = a;
    }
}

float floatAt(const uint8_t *p) {
    const uint32_t bits = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void putFloat(uint8_t *p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(bits >> (24 - 8 * b));
}

// 32-bit light as stored, floats matted over white (1) in the light itself:
// colour = (stored + alpha - 1) / alpha, nothing clipped, light beyond
// white included.
void unmatteFloats(const uint8_t *row, uint8_t *out, size_t width, size_t colours, AlphaHandling handling) {
    const size_t in = colours + 1;
    for (size_t x = 0; x < width; ++x) {
        const uint8_t *pixel = row + 4 * x * in;
        const float a = floatAt(pixel + 4 * colours);
        for (size_t c = 0; c < colours; ++c) {
            const float stored = floatAt(pixel + 4 * c);
            if (handling == AlphaHandling::DropAlpha) putFloat(out + 4 * (x * colours + c), stored);
            else putFloat(out + 4 * (x * in + c), a > 0 && a < 1 ? (stored + a - 1) / a : stored);
        }
        if (handling != AlphaHandling::DropAlpha) putFloat(out + 4 * (x * in + colours), a);
    }
}

}  // namespace

void takeOutMatte(const uint8_t *row, uint8_t *out, const RowFormat &format, AlphaHandling handling) {
    const MattedSamples s(format);
    const size_t width = static_cast<size_t>(format.width);
    if (format.bitDepth == 8 || format.bitDepth == 32) {
        (format.bitDepth == 8 ? unmatteBytes : unmatteFloats)(row, out, width, s.colours, handling);
        return;
    }
    const size_t in = s.colours + 1;
    // Invariant: pixel x's samples are x * in .. x * in + colours of the
    // row, and of out x * colours .. (x + 1) * colours - 1 when alpha is
    // dropped, x * in .. x * in + colours when it is kept. A pixel's alpha
    // is read before any of its samples is written, and none of a later
    // pixel's is, so out may be row where alpha is kept.
    for (size_t x = 0; x < width; ++x) {
        const uint32_t alpha = s.at(row, x * in + s.colours);
        for (size_t c = 0; c < s.colours; ++c) {
            const uint32_t stored = s.at(row, x * in + c);
            if (handling == AlphaHandling::DropAlpha) s.put(out, x * s.colours + c, stored);
            else s.put(out, x * in + c, s.withoutMatte(stored, alpha));
        }
        if (handling != AlphaHandling::DropAlpha) s.put(out, x * in + s.colours, alpha);
    }
}

bool MatteWriter::writeRow(const uint8_t *row, std::string &why) {
    if (!active_) return next_.writeRow(row, why);
    takeOutMatte(row, out_.data(), format_, handling_);
    return next_.writeRow(out_.data(), why);
}

}  // namespace psdhost
