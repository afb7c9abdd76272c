// A shape's stroke drawn row by row: how much of each pixel of a canvas
// row it covers, anti-aliased, its opacity taken in.
#pragma once

#include <cstdint>
#include <vector>

#include "host/compositing/vector_coverage.h"
#include "host/layers/layer_record.h"

namespace psdhost {

// Whether a drawing draws the layer's stroke: one it shows, of a kind
// drawn, along a vector mask's closed outlines.
bool strokeDrawn(const Layer &l);
// Whether it shows a stroke that a drawing lacks.
bool strokeNotDrawn(const Layer &l);

// A stroke covering `stroke` of a pixel over a fill of colour (colours
// then alpha) that covers `fill` of it: colour becomes their colour, and
// its alpha what they cover together.
void strokeOverFill(const float *strokeColour, float stroke, float fill, int colours, float *colour);

// The ring within reach of the outline is the area between the outline
// moved out and moved in by the reach, its corners mitred. A stroke
// across the outline is a ring of half its width; one inside is a ring
// of its width within the shape, one outside the same ring outside it.
class StrokeCoverage {
public:
    StrokeCoverage(const Layer &l, int64_t width, int64_t height);
    void row(int64_t y, float *out);

private:
    const ShapeStroke &stroke_;
    VectorCoverage ring_, shape_;
    std::vector<float> shapeRow_;
};

}  // namespace psdhost
