/*
 * Turns a four-byte key into a blend mode and works out the colour that mode makes of a backdrop
 * and a source pixel. Modes that treat channels alone go through one formula a sample; those that
 * weigh a whole colour need three samples, and have a shortcut for grey. Alpha plays no part here:
 * the result is the blended colour before any coverage is applied. Nothing is kept between calls,
 * and samples are expected from 0 to 1.
 */
#include "host/compositing/blend_modes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace psdhost {

namespace {

struct KeyedMode {
    const char *key;
    BlendMode mode;
};

// Keys shorter than four letters are padded with spaces, since all four bytes are compared.
constexpr KeyedMode kModes[] = {
    {"norm", BlendMode::Normal},      {"diss", BlendMode::Dissolve},     {"dark", BlendMode::Darken},
    {"mul ", BlendMode::Multiply},    {"idiv", BlendMode::ColourBurn},   {"lbrn", BlendMode::LinearBurn},
    {"dkCl", BlendMode::DarkerColour}, {"lite", BlendMode::Lighten},     {"scrn", BlendMode::Screen},
    {"div ", BlendMode::ColourDodge}, {"lddg", BlendMode::LinearDodge},  {"lgCl", BlendMode::LighterColour},
    {"over", BlendMode::Overlay},     {"sLit", BlendMode::SoftLight},    {"hLit", BlendMode::HardLight},
    {"vLit", BlendMode::VividLight},  {"lLit", BlendMode::LinearLight},  {"pLit", BlendMode::PinLight},
    {"hMix", BlendMode::HardMix},     {"diff", BlendMode::Difference},   {"smud", BlendMode::Exclusion},
    {"fsub", BlendMode::Subtract},    {"fdiv", BlendMode::Divide},       {"hue ", BlendMode::Hue},
    {"sat ", BlendMode::Saturation},  {"colr", BlendMode::Colour},       {"lum ", BlendMode::Luminosity},
    {"pass", BlendMode::PassThrough},
};

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The order of the tests matters: a black backdrop stays black even under a white source, and only
// then does white win, which also keeps the division from 0. Backdrop 0.25 under source 0.5 gives
// 0.5.
float colourDodge(float b, float s) {
    if (b <= 0) return 0;
    if (s >= 1) return 1;
    return std::min(1.0f, b / (1 - s));
}

float colourBurn(float b, float s) {
    if (b >= 1) return 1;
    if (s <= 0) return 0;
    return 1 - std::min(1.0f, (1 - b) / s);
}

// Both halves give b at s = 0.5, so there is no jump where they meet.
float hardLight(float b, float s) { return s <= 0.5f ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s); }

// Photoshop's documents show that in vivid light a black or white source
// decides alone (a white one lightens even a black backdrop), where colour
// burn and dodge of their own let the backdrop's black or white stand.
float vividLight(float b, float s) {
    if (s <= 0) return 0;
    if (s >= 1) return 1;
    // Each half of the source's range is stretched to a full one: 0.25 burns as 0.5 would, 0.75
    // dodges as 0.5 would, and 0.5 leaves the backdrop alone.
    return s <= 0.5f ? colourBurn(b, 2 * s) : colourDodge(b, 2 * s - 1);
}

// The sum must pass 1, or the backdrop be white: a white source over
// black stays black in Photoshop's documents. Sums of samples exactly 1
// apart from rounding are not past it (half a 16-bit step).
float hardMix(float b, float s) { return b >= 1 || b + s > 1 + 0.5f / 65535 ? 1.0f : 0.0f; }

// Photoshop's soft light, not the W3C's: the one its documents are drawn by.
float softLight(float b, float s) {
    return s <= 0.5f ? 2 * b * s + b * b * (1 - 2 * s) : 2 * b * (1 - s) + std::sqrt(b) * (2 * s - 1);
}

float separable(BlendMode mode, float b, float s) {
    switch (mode) {
    case BlendMode::Darken: return std::min(b, s);
    case BlendMode::Multiply: return b * s;
    case BlendMode::ColourBurn: return colourBurn(b, s);
    case BlendMode::LinearBurn: return std::max(0.0f, b + s - 1);
    case BlendMode::Lighten: return std::max(b, s);
    case BlendMode::Screen: return b + s - b * s;
    case BlendMode::ColourDodge: return colourDodge(b, s);
    case BlendMode::LinearDodge: return std::min(1.0f, b + s);
    // Hard light with the arguments exchanged, so the backdrop chooses between multiplying and
    // screening.
    case BlendMode::Overlay: return hardLight(s, b);
    case BlendMode::SoftLight: return softLight(b, s);
    case BlendMode::HardLight: return hardLight(b, s);
    case BlendMode::VividLight: return vividLight(b, s);
    case BlendMode::LinearLight: return clamp01(b + 2 * s - 1);
    // A dark source sets a ceiling and a light one a floor: 0.25 caps the backdrop at 0.5, 0.75
    // lifts it to at least 0.5.
    case BlendMode::PinLight: return s <= 0.5f ? std::min(b, 2 * s) : std::max(b, 2 * s - 1);
    case BlendMode::HardMix: return hardMix(b, s);
    case BlendMode::Difference: return std::fabs(b - s);
    case BlendMode::Exclusion: return b + s - 2 * b * s;
    case BlendMode::Subtract: return std::max(0.0f, b - s);
    case BlendMode::Divide: return s <= 0 ? (b > 0 ? 1.0f : 0.0f) : std::min(1.0f, b / s);
    // Normal, Dissolve and PassThrough have no formula of their own and give the source as it is.
    default: return s;
    }
}

// The non-separable modes' lightness and saturation, as the W3C's
// Compositing and Blending recommendation defines them.
float lum(const float *c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

// Pulls the channels towards the lightness until the outlying one reaches 0 or 1, which keeps the
// lightness. (1.2, 0.4, 0.4) has lightness 0.64 and becomes about (1, 0.486, 0.486), still 0.64.
// The extremes are measured before the loop changes any channel.
void clipColour(float *c) {
    const float l = lum(c);
    const float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) {
        if (n < 0) c[i] = l + (c[i] - l) * l / (l - n);
        if (x > 1) c[i] = l + (c[i] - l) * (1 - l) / (x - l);
    }
}

// The weights add up to 1, so one shift on every channel moves the lightness by just that much;
// the shift may leave the range, hence the clipping.
void setLum(const float *c, float l, float *out) {
    const float d = l - lum(c);
    for (int i = 0; i < 3; ++i) out[i] = c[i] + d;
    clipColour(out);
}

float sat(const float *c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Stretches the spread between lowest and highest to s, the middle channel in proportion: (0.2,
// 0.5, 0.8) with s 0.3 becomes (0, 0.15, 0.3). Lightness is lost, so callers follow with setLum.
void setSat(const float *c, float s, float *out) {
    int maxI = 0, minI = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] > c[maxI]) maxI = i;
        if (c[i] < c[minI]) minI = i;
    }
    // The indexes coincide only when all three channels are equal; a grey has no hue to stretch,
    // and the division below would be by 0.
    if (maxI == minI) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const int midI = 3 - maxI - minI;
    out[midI] = (c[midI] - c[minI]) * s / (c[maxI] - c[minI]);
    out[maxI] = s;
    out[minI] = 0;
}

void nonSeparable(BlendMode mode, const float *b, const float *s, float *out) {
    float t[3];
    switch (mode) {
    case BlendMode::Hue: setSat(s, sat(b), t), setLum(t, lum(b), out); break;
    case BlendMode::Saturation: setSat(b, sat(s), t), setLum(t, lum(b), out); break;
    case BlendMode::Colour: setLum(s, lum(b), out); break;
    case BlendMode::Luminosity: setLum(b, lum(s), out); break;
    case BlendMode::DarkerColour: std::memcpy(out, lum(s) < lum(b) ? s : b, 3 * sizeof(float)); break;
    // Only LighterColour arrives here, as blend lets no separable mode in. Equal lightness keeps
    // the backdrop, as in DarkerColour.
    default: std::memcpy(out, lum(s) > lum(b) ? s : b, 3 * sizeof(float)); break;
    }
}

bool isNonSeparable(BlendMode mode) {
    return mode == BlendMode::Hue || mode == BlendMode::Saturation || mode == BlendMode::Colour ||
           mode == BlendMode::Luminosity || mode == BlendMode::DarkerColour || mode == BlendMode::LighterColour;
}

}  // namespace

// The key needs four readable bytes but no terminator. An unknown one returns false and leaves
// mode untouched.
bool blendModeOf(const char *key, BlendMode &mode) {
    for (const KeyedMode &m : kModes)
        if (std::memcmp(key, m.key, 4) == 0) {
            mode = m.mode;
            return true;
        }
    return false;
}

void blend(BlendMode mode, const float *backdrop, const float *source, int colours, float *out) {
    if (isNonSeparable(mode) && colours == 3) return nonSeparable(mode, backdrop, source, out);
    // Of grey, the non-separable modes are what they make of a grey colour.
    if (isNonSeparable(mode)) {
        // Hue, saturation and colour keep the backdrop's lightness, which for grey is the backdrop
        // itself; luminosity takes the source's. The last two compare the samples, and a tie keeps
        // the backdrop.
        const bool sourceWins = mode == BlendMode::Colour || mode == BlendMode::Hue || mode == BlendMode::Saturation
                                    ? false
                                : mode == BlendMode::Luminosity    ? true
                                : mode == BlendMode::DarkerColour ? source[0] < backdrop[0]
                                                                   : source[0] > backdrop[0];
        out[0] = sourceWins ? source[0] : backdrop[0];
        return;
    }
    for (int c = 0; c < colours; ++c) out[c] = separable(mode, backdrop[c], source[c]);
}

}  // namespace psdhost
