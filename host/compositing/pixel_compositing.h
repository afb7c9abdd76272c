// One pixel of a layer, or of a group drawn on its own, over the pixel
// below it, colours then alpha from 0 to 1, not premultiplied.
#pragma once

#include <cstdint>

#include "host/compositing/blend_modes.h"

namespace psdhost {

namespace pixel_compositing_detail {

// Dissolve's choice for a pixel: shown where a hash of its place falls
// below its transparency.
inline float dissolved(float alpha, int64_t x, int64_t y) {
    uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return static_cast<float>(v & 0xFFFFFF) / 16777216.0f < alpha ? 1.0f : 0.0f;
}

}  // namespace pixel_compositing_detail

// The source's transparency times opacity over the target, in the mode;
// atop: the target's transparency kept (a clipped layer on its base).
// x and y place the pixel, for dissolve's pattern. Inline: it is called
// for every pixel of every layer.
// W3C's general formula: the blended colour where the backdrop is, the
// source's where it is not.
inline void compositePixel(const float *source, float *target, int colours, BlendMode mode, float opacity,
                           int64_t x, int64_t y, bool atop) {
    float as = source[colours] * opacity;
    if (mode == BlendMode::Dissolve) as = pixel_compositing_detail::dissolved(as, x, y);
    if (as <= 0) return;
    const float ab = target[colours];
    if (atop && ab <= 0) return;
    // Normal over a backdrop, the common case, without the blend's call:
    // the blended colour is the source's.
    if (mode == BlendMode::Normal && !atop) {
        const float ao = as + ab * (1 - as);
        const float ofSource = as / ao, ofTarget = ab * (1 - as) / ao;
        for (int c = 0; c < colours; ++c) target[c] = ofSource * source[c] + ofTarget * target[c];
        target[colours] = ao;
        return;
    }
    float blended[3];
    blend(mode == BlendMode::Dissolve ? BlendMode::Normal : mode, target, source, colours, blended);
    if (atop) {
        for (int c = 0; c < colours; ++c) {
            const float mixed = (1 - ab) * source[c] + ab * blended[c];
            target[c] = as * mixed + (1 - as) * target[c];
        }
        return;
    }
    const float ao = as + ab * (1 - as);
    for (int c = 0; c < colours; ++c) {
        const float mixed = (1 - ab) * source[c] + ab * blended[c];
        target[c] = (as * mixed + ab * target[c] * (1 - as)) / ao;
    }
    target[colours] = ao;
}

namespace pixel_compositing_detail {

template <int Colours>
void normalRowOf(const float *source, float *target, int64_t count, float opacity, const float *weights) {
    for (int64_t i = 0; i < count; ++i) {
        const float *s = source + i * (Colours + 1);
        float *t = target + i * (Colours + 1);
        const float as = s[Colours] * (weights != nullptr ? opacity * weights[i] : opacity);
        const float ab = t[Colours];
        const float ao = as + ab * (1 - as);
        const float ofSource = as / ao, ofTarget = ab * (1 - as) / ao;
        // Where the source shows nothing, the target stays: chosen, not
        // branched to, so that the compiler may take pixels side by side.
        const bool shows = as > 0;
        for (int c = 0; c < Colours; ++c) t[c] = shows ? ofSource * s[c] + ofTarget * t[c] : t[c];
        t[Colours] = shows ? ao : ab;
    }
}

}  // namespace pixel_compositing_detail

// A row of count pixels in Normal mode over the target, not clipped, of
// one or three colours: compositePixel's arithmetic, pixel for pixel, for
// the common case, in one loop. weights, where given, multiply the opacity
// pixel by pixel.
inline void compositeNormalRow(const float *source, float *target, int colours, int64_t count, float opacity,
                               const float *weights) {
    if (colours == 3) pixel_compositing_detail::normalRowOf<3>(source, target, count, opacity, weights);
    else pixel_compositing_detail::normalRowOf<1>(source, target, count, opacity, weights);
}

}  // namespace psdhost
