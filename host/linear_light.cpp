#include "host/linear_light.h"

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
// codes k - 1 and k. A code is found by a binary search of 16 steps, exact
// to the formula's rounding at a fraction of the cost of a power.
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

uint16_t srgbEncoded16(float linear) {
    if (!(linear > 0)) return 0;  // NaN too
    if (linear >= 1) return 65535;
    const std::vector<double> &t = codeThresholds();
    // The last code whose threshold lies at or below the value.
    const auto after = std::upper_bound(t.begin(), t.end(), static_cast<double>(linear));
    return static_cast<uint16_t>(after - t.begin() - 1);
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
