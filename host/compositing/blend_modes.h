// The format's blend modes, each the formula a layer's colours meet the
// colours below it by, on samples from 0 to 1.
#pragma once

#include <cstdint>

namespace psdhost {

enum class BlendMode {
    Normal, Dissolve, Darken, Multiply, ColourBurn, LinearBurn, DarkerColour, Lighten, Screen, ColourDodge,
    LinearDodge, LighterColour, Overlay, SoftLight, HardLight, VividLight, LinearLight, PinLight, HardMix,
    Difference, Exclusion, Subtract, Divide, Hue, Saturation, Colour, Luminosity, PassThrough,
};

// The mode of a four-character key ("mul ", "sLit"); false for a key the
// format does not have.
bool blendModeOf(const char *key, BlendMode &mode);

// The blended colour of a source over a backdrop, both of `colours`
// samples (3 of RGB, 1 of grey), into out: B(backdrop, source) before the
// source's transparency is taken into account.
void blend(BlendMode mode, const float *backdrop, const float *source, int colours, float *out);

}  // namespace psdhost
