// An image as psdtool holds it between a reader and a writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdtool {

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

struct Image {
    ImageKind kind = ImageKind::Rgb;
    int32_t width = 0;
    int32_t height = 0;
    int bitDepth = 8;  // of one sample: 1, 8 or 16
    std::vector<Rgb> palette;
    std::vector<uint8_t> pixels;  // rows top first, no padding; 16-bit samples high byte first

    int channels() const;
    size_t rowBytes() const;
    const uint8_t *row(int32_t y) const { return pixels.data() + rowBytes() * static_cast<size_t>(y); }
    uint8_t *row(int32_t y) { return pixels.data() + rowBytes() * static_cast<size_t>(y); }
    void allocate();
};

const char *kindName(ImageKind kind);

}  // namespace psdtool
