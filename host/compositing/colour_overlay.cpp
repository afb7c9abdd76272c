/*
 * Lays a layer's colour overlay over its own pixels, once the constructor has settled whether its
 * mode is known.
 */
#include "host/compositing/colour_overlay.h"

namespace psdhost {

void overlayPixel(const ColourOverlay &overlay, BlendMode mode, float fillOpacity, int colours, float *pixel) {
    float blended[3];
    blend(mode, pixel, overlay.colour, colours, blended);
    // At overlay opacity 0.5 and fill 0.4, own is 0.2 and shown 0.7: alpha falls to 0.7 of itself
    // and the blend weighs 5/7.
    const float o = overlay.opacity, own = fillOpacity * (1 - o), shown = o + own;
    pixel[colours] *= shown;
    // Nothing shows, and the division below would be by zero.
    if (shown <= 0) return;
    for (int c = 0; c < colours; ++c) pixel[c] = (blended[c] * o + pixel[c] * own) / shown;
}

OverlayDrawing::OverlayDrawing(const Layer &l, int colours)
    : overlay_(l.colourOverlay), colours_(colours), fill_(l.fillOpacity / 255.0f) {
    if (!overlay_.present) return;
    on_ = blendModeOf(overlay_.blendMode, mode_);
    unknownMode_ = !on_;
}

const float *OverlayDrawing::onto(const float *row, int64_t pixels, std::vector<float> &out) const {
    out.assign(row, row + pixels * (colours_ + 1));
    for (int64_t x = 0; x < pixels; ++x) onPixel(out.data() + x * (colours_ + 1));
    return out.data();
}

}  // namespace psdhost
