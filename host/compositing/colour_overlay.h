// A colour overlay effect over a layer's own pixels, before the layer
// meets what lies below it.
#pragma once

#include "host/compositing/blend_modes.h"
#include "host/layers/layer_record.h"

namespace psdhost {

// The pixel (colours then alpha, not premultiplied) with the overlay on
// it, in place: the overlay's colour blended onto the pixel's by its mode
// at its opacity, over the pixel's own at the layer's fill opacity, which
// does not dim the overlay. The result is drawn at the layer's opacity
// alone. Grey documents take the overlay colour's first sample.
void overlayPixel(const ColourOverlay &overlay, BlendMode mode, float fillOpacity, int colours, float *pixel);

}  // namespace psdhost
