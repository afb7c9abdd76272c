// Which of a layer's masks the compositor draws, and what box its gradient
// is aligned with: rules of the layer's record alone, apart from the
// drawing.
#pragma once

#include <array>
#include <cstdint>

#include "host/layers/layer_record.h"

namespace psdhost {

// A user mask the application rendered from the layer's vector mask, with
// no parameters of its own (a feather, a density; the vector mask's own
// are the vector mask's), is that vector mask again: where the vector mask is drawn (applied, or held by a shape's or
// fill's stored pixels), the user mask is not drawn twice.
bool userMaskDrawn(const Layer &l);

// The layer has a vector mask that is not disabled, drawn or held by its
// stored pixels as vectorMaskApplies says.
bool vectorMaskOn(const Layer &l);

// A shape's or fill's stored pixels hold its vector mask already, as the
// application rendered them, and so does a real user mask where one was
// made of both (a record of one that spans nothing holds nothing); other
// layers' vector masks are applied, as are a group's.
bool vectorMaskApplies(const Layer &l);

// Where a gradient lies (left, top, right, bottom) on a canvas of width x
// height: where it is aligned with the layer, as the application's
// gradients are unless told not to be, across what the layer shows: its
// shape's outline, else its user mask's bounds where the mask hides what
// lies outside them; else across the canvas.
std::array<double, 4> gradientBoxOf(const Layer &l, int64_t width, int64_t height);

}  // namespace psdhost
