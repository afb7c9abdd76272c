// A gradient fill's colour at each pixel of the canvas: the position along
// the gradient (linear, radial, angle, reflected, diamond, by its angle and
// scale) across the box it spans, then its colour and opacity stops read
// there, linearly between stops, their end colours beyond them.
#pragma once

#include <cstdint>

#include "host/layers/layer_record.h"

namespace psdhost {

class GradientMap {
public:
    // The box: left, top, right and bottom in canvas pixels, the canvas or
    // the shape the gradient is aligned with.
    GradientMap(const GradientFill &gradient, const double box[4]);
    // Red, green, blue and opacity of pixel (x, y), from 0 to 1.
    void colourAt(int64_t x, int64_t y, float *rgba) const;

private:
    double position(int64_t x, int64_t y) const;

    const GradientFill &g_;
    double centreX_, centreY_;
    double cos_, sin_, length_;
};

}  // namespace psdhost
