// The shape of the rows that flow from a reader to a writer: the kind of
// pixel, the size and the palette. No conversion holds more than a row or
// two of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdhost {

enum class ImageKind {
    Bitmap,   // 1 bit a pixel, packed, first pixel in the high bit; 1 is black
    Grey,     // 8 or 16 bits a sample
    GreyAlpha,
    Indexed,  // 8-bit indexes into palette
    Rgb,
    Rgba,
};

struct Rgb {
    uint8_t red, green, blue;
};

struct RowFormat {
    ImageKind kind = ImageKind::Rgb;
    int32_t width = 0;
    int32_t height = 0;
    // Of one sample: 1, 8, 16, or 32 for IEEE floats (a 32-bit document's
    // light as stored); 16- and 32-bit samples high byte first.
    int bitDepth = 8;
    // 16-bit samples of linear light encoded as sRGB (a 32-bit document's):
    // the white a transparent picture was matted over lies in the light.
    bool linearLight = false;
    std::vector<Rgb> palette;

    int channels() const;
    // One row without padding. Width and height are never negative.
    size_t rowBytes() const;
};

// The toolkit's grey palette, 256 entries each its own level: an indexed
// image with it is delivered as grey.
bool isGreyRamp(const std::vector<Rgb> &palette);

// Whether a picture of these rows is grey (a bitmap too), not colour.
bool samplesAreGrey(ImageKind kind);

// The rows of a load into a target of this many bits a pixel: 1 a bitmap,
// 16 grey of 16 bits, 24 RGB, 32 RGBA, 48 and 64 their 16-bit forms, and 8
// indexed or grey as the caller says.
RowFormat rowsOfDepth(int32_t bitsPerPixel, int32_t width, int32_t height, bool indexed);

}  // namespace psdhost
