// One pixel of a layer, or of a group drawn on its own, over the pixel
// below it, colours then alpha from 0 to 1, not premultiplied.
#pragma once

#include <cstdint>

#include "host/compositing/blend_modes.h"

namespace psdhost {

// The source's transparency times opacity over the target, in the mode;
// atop: the target's transparency kept (a clipped layer on its base).
// x and y place the pixel, for dissolve's pattern.
void compositePixel(const float *source, float *target, int colours, BlendMode mode, float opacity, int64_t x,
                    int64_t y, bool atop);

}  // namespace psdhost
