#include "host/compositing/colour_overlay.h"

namespace psdhost {

void overlayPixel(const ColourOverlay &overlay, BlendMode mode, float fillOpacity, int colours, float *pixel) {
    float blended[3];
    blend(mode, pixel, overlay.colour, colours, blended);
    const float o = overlay.opacity, own = fillOpacity * (1 - o), shown = o + own;
    pixel[colours] *= shown;
    if (shown <= 0) return;
    for (int c = 0; c < colours; ++c) pixel[c] = (blended[c] * o + pixel[c] * own) / shown;
}

}  // namespace psdhost
