// Adjustment layers' formulas on single colours, against values worked
// out by hand from the application's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/compositing/adjustments.h"

namespace {

using namespace psdhost;

Layer adjustmentLayer(const char *key, std::vector<uint8_t> data) {
    Layer l;
    std::memcpy(l.adjustment, key, 4);
    l.adjustmentData = std::move(data);
    return l;
}

std::vector<uint8_t> be16s(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF)), out.push_back(static_cast<uint8_t>(v & 0xFF));
    return out;
}

// A version, then the exposure, offset and gamma as big-endian floats.
std::vector<uint8_t> exposureBlock(float exposure, float offset, float gamma) {
    std::vector<uint8_t> out = be16s({1});
    for (float f : {exposure, offset, gamma}) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return out;
}

// Version 2, colourise on, a pad, its hue, saturation and lightness; the
// master's and six ranges' own all 0.
std::vector<uint8_t> colouriseBlock(int hue, int saturation, int lightness) {
    std::vector<uint8_t> out = be16s({2});
    out.push_back(1), out.push_back(0);
    for (uint8_t b : be16s({hue, saturation, lightness})) out.push_back(b);
    out.resize(100, 0);
    return out;
}

struct AdjustmentCase {
    const char *what;
    const char *key;
    std::vector<uint8_t> data;
    int depth;
    std::vector<float> in;        // 8-bit levels, one a colour channel
    std::vector<float> expected;  // 8-bit levels
    float lightGamma = 2.2f;      // the power to light (lightGammaOf)
};

TEST(Adjustments, EachIsItsFormula) {
    const std::vector<AdjustmentCase> cases{
        // Three levels: 85 x 3 / 256 is under 1, 86 x 3 / 256 over it;
        // step 1 is level floor(127.5).
        {"posterize, the last level of step 0", "post", be16s({3}), 8, {85}, {0}},
        {"posterize, the first level of step 1", "post", be16s({3}), 8, {86}, {127}},
        {"posterize, white", "post", be16s({3}), 8, {255}, {255}},
        {"posterize, an exact boundary (64 x 4 = 256)", "post", be16s({4}), 8, {64}, {85}},
        {"posterize of 16 bits, evenly spaced", "post", be16s({3}), 16, {127.5f}, {127.5f}},
        // Blue weighs 0.11 (28.05 of 255), not Rec. 601's 0.114 (29.07).
        {"threshold, blue under level 29", "thrs", be16s({29}), 8, {0, 0, 255}, {0, 0, 0}},
        {"threshold, grey at its level", "thrs", be16s({115}), 8, {115, 115, 115}, {255, 255, 255}},
        {"threshold, grey a level under it", "thrs", be16s({115}), 8, {114, 114, 114}, {0, 0, 0}},
        // Brightness -23, contrast -26 about 127: (255 - 127) x 0.74 + 127 - 23.
        {"legacy contrast below 0, then brightness", "brit", be16s({-23, -26, 127, 0}), 8, {255, 40}, {198.72f, 39.62f}},
        // Brightness 20, contrast 57: (100 + 20 - 127) / 0.43 + 127.
        {"legacy brightness, then contrast above 0", "brit", be16s({20, 57, 127, 0}), 8, {100, 200}, {110.72f, 255}},
        {"legacy contrast 100: white past the mean", "brit", be16s({0, 100, 127, 0}), 8, {128, 127}, {255, 0}},
        // Light by a power of 2.2: 0.1203 ^ (1 / 2.2) of white; and
        // ((10 / 255) ^ 2.2 x 2 ^ 1.25) ^ (1 / (1.52 x 2.2)).
        {"exposure's offset over black", "expA", exposureBlock(-1.82f, 0.1203f, 1), 8, {0}, {97.382f}},
        {"exposure and gamma near black", "expA", exposureBlock(1.25f, 0, 1.52f), 8, {10}, {39.238f}},
        // The same in a grey profile's light of 1.75:
        // ((10 / 255) ^ 1.75 x 2 ^ 1.25) ^ (1 / (1.52 x 1.75)).
        {"exposure in a grey profile's light", "expA", exposureBlock(1.25f, 0, 1.52f), 8, {10}, {41.942f}, 1.75f},
        // Lightness (165 + 138) / 2 darkened by 0.53, then hue 31 at full
        // saturation: chroma 0.6298 and 0.6298 x 31 / 60 beside it.
        {"colourise darker", "hue2", colouriseBlock(31, 100, -47), 8, {165, 138, 139}, {160.590f, 82.972f, 0}},
        // Lightness (120 + 49) / 2 lightened by 0.46 towards white, then
        // hue 254 (-106) at a quarter saturation, between blue and magenta.
        {"colourise lighter", "hue2", colouriseBlock(-106, 25, 46), 8, {120, 73, 49}, {150.654f, 139.913f, 185.948f}},
    };
    for (const AdjustmentCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string missing;
        const auto adjustment = adjustmentOf(adjustmentLayer(c.key, c.data), c.depth, c.lightGamma, missing);
        ASSERT_NE(adjustment, nullptr) << missing;
        std::vector<float> colour;
        for (float v : c.in) colour.push_back(v / 255.0f);
        adjustment->apply(colour.data(), static_cast<int>(colour.size()));
        for (size_t i = 0; i < colour.size(); ++i) EXPECT_NEAR(colour[i] * 255.0f, c.expected[i], 0.01f) << "channel " << i;
    }
}

TEST(Adjustments, KindsNotDrawnAreNamed) {
    struct Case {
        const char *key;
        std::vector<uint8_t> data;
        const char *named;
    };
    // The current brightness and contrast leaves the legacy numbers 0.
    const std::vector<Case> cases{{"brit", be16s({0, 0, 0, 0}), "brightness and contrast adjustments"},
                                  {"hue2", be16s({2, 0, 0, 0, 0, 0, 0, 0}), "hue and saturation adjustments"},
                                  {"zzzz", {}, "adjustment layers"}};
    for (const Case &c : cases) {
        std::string missing;
        EXPECT_EQ(adjustmentOf(adjustmentLayer(c.key, c.data), 8, 2.2f, missing), nullptr) << c.key;
        EXPECT_EQ(missing, c.named);
    }
}

}  // namespace
