// A gradient fill's colour at each pixel of the canvas: the position along
// the gradient (linear, radial, angle, reflected, diamond, by its angle and
// scale), then its colour and opacity stops read there, linearly between
// stops, their end colours beyond them.
#pragma once

#include <cstdint>

#include "host/layers/layer_record.h"

namespace psdhost {

class GradientMap {
public:
    GradientMap(const GradientFill &gradient, int64_t width, int64_t height);
    // Red, green, blue and opacity of pixel (x, y), from 0 to 1.
    void colourAt(int64_t x, int64_t y, float *rgba) const;

private:
    double position(int64_t x, int64_t y) const;

    const GradientFill &g_;
    int64_t width_, height_;
    double scale_, theta_;
};

}  // namespace psdhost
