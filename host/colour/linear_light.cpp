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

}  // namespace

// The formula in single precision lands within a code or two of the exact
// one, which the thresholds then settle: a power and a step or two where a
// binary search of the table took sixteen (four to five times as long).
uint16_t srgbEncoded16(float linear) {
    if (!(linear > 0)) return 0;  // NaN too
    if (linear >= 1) return 65535;
    const double *t = codeThresholds().data();
    const double x = linear;
    const float encoded = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    int k = std::clamp(static_cast<int>(encoded * 65535.0f + 0.5f), 0, 65535);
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
