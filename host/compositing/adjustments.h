// Adjustment layers: each a function of the colours below it, on samples
// from 0 to 1, its parameters read from its block.
#pragma once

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

// The layer's adjustment, or null where it is of a kind not drawn (its
// name then in `missing`, "curves" and the like).
std::unique_ptr<Adjustment> adjustmentOf(const Layer &layer, std::string &missing);

}  // namespace psdhost
