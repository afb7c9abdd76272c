// 32-bit light to 16-bit sRGB codes: exactly the code whose interval of
// linear light holds the value, the intervals' ends worked out here apart,
// in double precision, and found by a plain search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "host/colour/linear_light.h"

namespace {

double decoded(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

// The code of a value: the last whose interval starts at or below it.
uint16_t referenceCode(float x, const std::vector<double> &starts) {
    if (!(x > 0)) return 0;
    if (x >= 1) return 65535;
    return static_cast<uint16_t>(std::upper_bound(starts.begin(), starts.end(), double{x}) - starts.begin() - 1);
}

TEST(LinearLight, EveryValueGetsTheCodeWhoseIntervalHoldsIt) {
    std::vector<double> starts(65536);
    starts[0] = -1;
    for (int k = 1; k < 65536; ++k) starts[static_cast<size_t>(k)] = decoded((k - 0.5) / 65535.0);
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 1e-30f, 1e-45f, 0.0031308f, 0.5f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), std::nextafter(1.0f, 0.0f)};
    // The floats on both sides of every interval's start, where a code changes.
    for (size_t k = 1; k < starts.size(); ++k) {
        float f = static_cast<float>(starts[k]);
        for (int step = 0; step < 3; ++step) f = std::nextafter(f, 0.0f);
        for (int step = 0; step < 6; ++step, f = std::nextafter(f, 2.0f)) values.push_back(f);
    }
    // A ramp, and random bit patterns of every exponent.
    for (int i = 0; i <= 100000; ++i) values.push_back(static_cast<float>(i) / 100000.0f);
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const auto bits = static_cast<uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    size_t wrong = 0;
    for (const float x : values)
        if (psdhost::srgbEncoded16(x) != referenceCode(x, starts) && ++wrong <= 5)
            ADD_FAILURE() << x << ": " << psdhost::srgbEncoded16(x) << " where the interval says " << referenceCode(x, starts);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
