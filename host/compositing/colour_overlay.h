// A colour overlay effect over a layer's own pixels, before the layer
// meets what lies below it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/compositing/blend_modes.h"
#include "host/layers/layer_record.h"

namespace psdhost {

// The pixel (colours then alpha, not premultiplied) with the overlay on
// it, in place: the overlay's colour blended onto the pixel's by its mode
// at its opacity, over the pixel's own at the layer's fill opacity, which
// does not dim the overlay. The result is drawn at the layer's opacity
// alone. Grey documents take the overlay colour's first sample.
void overlayPixel(const ColourOverlay &overlay, BlendMode mode, float fillOpacity, int colours, float *pixel);

// A layer's colour overlay as a drawing lays it: on where the layer shows
// one whose blend mode is known (unknownMode where its mode is not).
class OverlayDrawing {
public:
    OverlayDrawing(const Layer &l, int colours);
    bool on() const { return on_; }
    bool unknownMode() const { return unknownMode_; }
    void onPixel(float *pixel) const { overlayPixel(overlay_, mode_, fill_, colours_, pixel); }
    // A row of the layer's pixels with the overlay on them, in out.
    const float *onto(const float *row, int64_t pixels, std::vector<float> &out) const;

private:
    ColourOverlay overlay_;
    BlendMode mode_ = BlendMode::Normal;
    int colours_;
    float fill_;
    bool on_ = false, unknownMode_ = false;
};

}  // namespace psdhost
