#include "host/colour/linear_light.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace psdhost {

namespace {

double srgbDecoded(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// Where each code begins: the linear value halfway between the encodings of
// codes k - 1 and k. A code is the last whose threshold lies at or below
// the value: exact to the formula's rounding in double precision.
const std::vector<double> &codeThresholds() {
    static const std::vector<double> thresholds = [] {
        std::vector<double> t(65536);
        t[0] = -1;
        for (int k = 1; k < 65536; ++k) t[static_cast<size_t>(k)] = srgbDecoded((k - 0.5) / 65535.0);
        return t;
    }();
    return thresholds;
}

// Light from 2^-9 up to 1 in buckets of its floats' bits, 1024 an octave:
// the code the formula gives where each bucket starts, and where the last
// ends. Within a bucket the curve is straight to a thousandth of a code
// (but in the one that holds the formula's knee), so a guess read off it
// lies within rounding of the exact code.
constexpr uint32_t kFirstBucketedBits = 0x3B000000;  // 2^-9
constexpr int kBucketShift = 13;
constexpr size_t kBuckets = (0x3F800000 - kFirstBucketedBits) >> kBucketShift;

float encodedCode(double linear) {
    const double encoded = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<float>(encoded * 65535);
}

const std::vector<float> &bucketCodes() {
    static const std::vector<float> codes = [] {
        std::vector<float> c(kBuckets + 1);
        for (size_t i = 0; i <= kBuckets; ++i) {
            const auto bits = static_cast<uint32_t>(kFirstBucketedBits + (i << kBucketShift));
            float start;
            std::memcpy(&start, &bits, sizeof start);
            c[i] = encodedCode(start);
        }
        return c;
    }();
    return codes;
}

// The code the formula gives for light in (0, 1), near enough for the
// thresholds to settle in a step or none.
float guessedCode(float linear, const float *buckets) {
    if (linear < 0.001953125f) return linear * (12.92f * 65535.0f);
    // Invariant: 2^-9 <= linear < 1, so its bits lie from kFirstBucketedBits
    // up to 1's, and i + 1 <= kBuckets, the table's last entry.
    uint32_t bits;
    std::memcpy(&bits, &linear, sizeof bits);
    const size_t i = (bits - kFirstBucketedBits) >> kBucketShift;
    const float along = static_cast<float>(bits & ((1u << kBucketShift) - 1)) * (1.0f / (1 << kBucketShift));
    return buckets[i] + (buckets[i + 1] - buckets[i]) * along;
}

}  // namespace

// A guess off the buckets, then the thresholds settle it: a step or none,
// where a power took four times as long as the rest and a binary search of
// the table sixteen steps.
uint16_t srgbEncoded16(float linear) {
    if (!(linear > 0)) return 0;  // NaN too
    if (linear >= 1) return 65535;
    const double *t = codeThresholds().data();
    const double x = linear;
    int k = std::clamp(static_cast<int>(guessedCode(linear, bucketCodes().data()) + 0.5f), 0, 65535);
    // Invariant on leaving: t[k] <= x < t[k + 1] (t[0] is below every value,
    // and x < 1 is below t[65536]'s place, past the last code).
    while (k < 65535 && t[k + 1] <= x) ++k;
    while (k > 0 && t[k] > x) --k;
    return static_cast<uint16_t>(k);
}

double srgbDecoded16(uint16_t code) {
    static const std::vector<double> light = [] {
        std::vector<double> l(65536);
        for (size_t k = 0; k < l.size(); ++k) l[k] = srgbDecoded(static_cast<double>(k) / 65535.0);
        return l;
    }();
    return light[code];
}

namespace {

float floatAt(const uint8_t *p) {
    const uint32_t bits = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <typename ToCode>
void floatsToCodes(const uint8_t *in, uint8_t *out, size_t count, ToCode toCode) {
    for (size_t i = 0; i < count; ++i) {
        const uint16_t code = toCode(floatAt(in + 4 * i));
        out[2 * i] = static_cast<uint8_t>(code >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(code);
    }
}

}  // namespace

void encodeLinearRow(const uint8_t *in, uint8_t *out, size_t count) { floatsToCodes(in, out, count, srgbEncoded16); }

void scaleUnitRow(const uint8_t *in, uint8_t *out, size_t count) {
    floatsToCodes(in, out, count, [](float x) -> uint16_t {
        if (!(x > 0)) return 0;
        return x >= 1 ? 65535 : static_cast<uint16_t>(std::floor(double{x} * 65535 + 0.5));
    });
}

}  // namespace psdhost
