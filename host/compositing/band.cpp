/*
 * Fades a drawing into its target, recovers a group's own colours from a result drawn over a
 * backdrop, and turns a finished row into bytes. No sizes are checked, so bands passed together
 * must share stride and width and hold the rows asked for. Encoding a row comes last, because it
 * overwrites the colours with their matte.
 */
#include "host/compositing/band.h"

#include "host/colour/linear_light.h"

namespace psdhost {

void weighBand(CanvasBand &drawn, CanvasBand &target, float opacity, const std::vector<float> *mask, int32_t rows) {
    const int colours = target.stride - 1;
    for (int32_t r = 0; r < rows; ++r)
        for (int64_t x = 0; x < target.width; ++x) {
            const float w = opacity * (mask != nullptr ? (*mask)[static_cast<size_t>(r * target.width + x)] : 1.0f);
            float *t = target.pixel(r, x);
            const float *d = drawn.pixel(r, x);
            const float alpha = t[colours] + (d[colours] - t[colours]) * w;
            for (int c = 0; c < colours; ++c) {
                // Mixed premultiplied, so a transparent side lends no colour: t 1 at alpha 0.5, d
                // 0 at alpha 1 and w 0.5 give 0.25 over alpha 0.75, a third. The target's old
                // alpha is read here, so the new one is stored only after the loop.
                const float premultiplied = t[c] * t[colours] + (d[c] * d[colours] - t[c] * t[colours]) * w;
                t[c] = alpha > 0 ? premultiplied / alpha : 0;
            }
            t[colours] = alpha;
        }
}

void takeOffBackdrop(CanvasBand &group, const CanvasBand &overBackdrop, const CanvasBand &backdrop, int32_t rows) {
    const int colours = group.stride - 1;
    const size_t samples = static_cast<size_t>(rows) * static_cast<size_t>(group.width) * static_cast<size_t>(group.stride);
    for (size_t at = 0; at < samples; at += static_cast<size_t>(group.stride)) {
        const float coverage = group.samples[at + colours], below = backdrop.samples[at + colours];
        if (coverage <= 0) continue;
        for (int c = 0; c < colours; ++c) {
            const float drawn = overBackdrop.samples[at + c], under = backdrop.samples[at + c];
            // Solves the over formula for the group's colour: drawn 0.6 over an opaque 0.4 at
            // coverage 0.5 gives 0.8, and half of 0.8 plus half of 0.4 is 0.6 again.
            group.samples[at + c] = std::min(1.0f, std::max(0.0f, drawn + (drawn - under) * (below / coverage - below)));
        }
    }
}

void encodeBandRow(CanvasBand &band, int32_t r, int32_t depth, uint8_t *out) {
    const int stride = band.stride, colours = stride - 1;
    for (int64_t x = 0; x < band.width; ++x) {
        float *p = band.pixel(r, x);
        // Alpha stays as it was, so encoding the same row twice would matte it twice.
        for (int c = 0; c < colours; ++c) p[c] = p[c] * p[colours] + (1 - p[colours]);
        for (int c = 0; c < stride; ++c) {
            const float v = std::min(1.0f, std::max(0.0f, p[c]));
            if (depth == 32) {
                const uint16_t s = c < colours ? srgbEncoded16(v) : static_cast<uint16_t>(v * 65535.0f + 0.5f);
                out[(x * stride + c) * 2] = static_cast<uint8_t>(s >> 8);
                out[(x * stride + c) * 2 + 1] = static_cast<uint8_t>(s);
            } else if (depth == 16) {
                const auto s = static_cast<uint16_t>(v * 65535.0f + 0.5f);
                out[(x * stride + c) * 2] = static_cast<uint8_t>(s >> 8);
                out[(x * stride + c) * 2 + 1] = static_cast<uint8_t>(s);
            } else {
                out[x * stride + c] = static_cast<uint8_t>(v * 255.0f + 0.5f);
            }
        }
    }
}

}  // namespace psdhost
