// A band of the canvas as a drawing composites it, and its rows as the
// document's samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace psdhost {

// Colours then alpha for each pixel, from 0 to 1, not premultiplied.
struct CanvasBand {
    int stride = 4;
    int64_t width = 0;
    std::vector<float> samples;
    float *pixel(int32_t row, int64_t x) { return samples.data() + (row * width + x) * stride; }
    void clear() { std::fill(samples.begin(), samples.end(), 0.0f); }
};

// target = target + (drawn - target) x weight, premultiplied, over the
// band's first rows: the weight the opacity, times the mask's value
// (rows x width of them) where there is a mask.
void weighBand(CanvasBand &drawn, CanvasBand &target, float opacity, const std::vector<float> *mask, int32_t rows);

// A pass-through group as a clipping base: group holds its layers drawn on
// their own (their alpha, the group's coverage), over the colours that
// drawn over the backdrop gave them; each pixel's colour becomes the one
// that, at that coverage over the backdrop, gives what was drawn.
void takeOffBackdrop(CanvasBand &group, const CanvasBand &overBackdrop, const CanvasBand &backdrop, int32_t rows);

// Row r of the band matted over white, as the application stores a merged
// image, into samples of a document of depth bits: rounded to the nearest,
// each kept in [0, 1] first; a 32-bit document's light encoded as sRGB in
// 16 bits, as its merged image is read, its alpha scaled as it is. The
// band's row is matted in place.
void encodeBandRow(CanvasBand &band, int32_t r, int32_t depth, uint8_t *out);

}  // namespace psdhost
