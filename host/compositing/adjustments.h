// Adjustment layers: each a function of the colours below it, on samples
// from 0 to 1, its parameters read from its block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/layers/layer_record.h"

namespace psdhost {

class Adjustment {
public:
    virtual ~Adjustment() = default;
    // The adjusted colours of a pixel (colours samples), in place.
    virtual void apply(float *colour, int colours) const = 0;
};

// The layer's adjustment for a document of `depth` bits a sample, or null
// where it is of a kind not drawn (its name then in `missing`, "curves"
// and the like).
std::unique_ptr<Adjustment> adjustmentOf(const Layer &layer, int32_t depth, std::string &missing);

}  // namespace psdhost
