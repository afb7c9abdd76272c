// A grey profile's tone curve read as the power it gives at mid-grey: each
// form of curve ICC has, and curves whose bytes do not fit, which give none.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/colour/icc_profile.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes &b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

void put16(Bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

Bytes curv(const std::vector<uint16_t> &entries, uint32_t count) {
    Bytes b{'c', 'u', 'r', 'v', 0, 0, 0, 0};
    put32(b, count);
    for (uint16_t e : entries) put16(b, e);
    return b;
}

Bytes para(uint16_t function, const std::vector<double> &parameters) {
    Bytes b{'p', 'a', 'r', 'a', 0, 0, 0, 0};
    put16(b, function);
    put16(b, 0);
    for (double p : parameters) put32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(p * 65536))));
    return b;
}

// A profile of the space with one 'kTRC' tag holding the curve; the tag
// table may say the tag is longer than it is.
Bytes profileOf(const char *space, const Bytes &curve, uint32_t saidSize = 0) {
    Bytes p(128, 0);
    std::copy(space, space + 4, p.begin() + 16);
    std::copy_n("acsp", 4, p.begin() + 36);
    put32(p, 1);
    p.insert(p.end(), {'k', 'T', 'R', 'C'});
    put32(p, 128 + 4 + 12);
    put32(p, saidSize != 0 ? saidSize : static_cast<uint32_t>(curve.size()));
    p.insert(p.end(), curve.begin(), curve.end());
    return p;
}

struct Case {
    const char *what;
    Bytes profile;
    float gamma;  // 0: none
};

TEST(IccProfile, AGreyProfilesToneCurveIsThePowerItGivesAtMidGrey) {
    // Entry 1 of 3 is the curve at 1/2: Dot Gain 20 %'s 0.2980.
    const double dotGain = 19528 / 65535.0;
    const double srgbMid = std::pow((0.5 + 0.055) / 1.055, 2.4);
    const std::vector<Case> cases{
        {"the identity", profileOf("GRAY", curv({}, 0)), 1.0f},
        {"a power (u8.8)", profileOf("GRAY", curv({461}, 1)), 461 / 256.0f},
        {"a table read at its middle", profileOf("GRAY", curv({0, 19528, 65535}, 3)),
         static_cast<float>(std::log(dotGain) / std::log(0.5))},
        {"a parametric power", profileOf("GRAY", para(0, {2.2})), 2.2f},
        {"sRGB's parametric curve", profileOf("GRAY", para(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045})),
         static_cast<float>(std::log(srgbMid) / std::log(0.5))},
        {"a table longer than its tag", profileOf("GRAY", curv({0, 19528, 65535}, 4000)), 0},
        {"a tag past the profile's end", profileOf("GRAY", curv({461}, 1), 4000), 0},
        {"a parametric function ICC has not", profileOf("GRAY", para(5, {2.2})), 0},
        {"an RGB profile's grey curve", profileOf("RGB ", curv({461}, 1)), 0},
    };
    for (const Case &c : cases) EXPECT_NEAR(psdhost::iccFactsOf(c.profile).greyGamma, c.gamma, 1e-4f) << c.what;
}

}  // namespace
