// Adjustment layers: each a function of the colours below it, on samples
// from 0 to 1, its parameters read from its block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/layers/layer_record.h"

namespace psdhost {

class Adjustment {
public:
    virtual ~Adjustment() = default;
    // The adjusted colours of a pixel (colours samples), in place.
    virtual void apply(float *colour, int colours) const = 0;
};

// The power that takes a document's 8- and 16-bit samples to light, for
// the adjustments that work in light (exposure): the application's own
// 2.2 for RGB whatever the profile, a grey profile's tone curve for grey
// (Dot Gain 20 %'s is about 1.75), 2.2 where a grey document has none.
float lightGammaOf(int16_t colourMode, const std::vector<uint8_t> &profile);

// The layer's adjustment for a document of `depth` bits a sample, or null
// where it is of a kind not drawn (its name then in `missing`, "curves"
// and the like).
std::unique_ptr<Adjustment> adjustmentOf(const Layer &layer, int32_t depth, float lightGamma, std::string &missing);

}  // namespace psdhost
