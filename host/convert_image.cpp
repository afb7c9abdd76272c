#include "host/convert_image.h"

namespace psdtool {

namespace {

// Rec. 601 luma, the weights most tools use for grey.
uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
    // The weights sum to 1000 and the added 500 rounds to nearest: pure red gives (76245 + 500) /
    // 1000 = 76, and white stays 255.
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// One pixel as red, green, blue, in 8 bits.
Rgb pixelAt(const Image &image, int32_t x, int32_t y) {
    const uint8_t *row = image.row(y);
    const size_t sx = static_cast<size_t>(x);
    // A 16-bit sample is two bytes, high byte first, so reading the first of every two takes the
    // high byte without rounding.
    const size_t step = image.bitDepth == 16 ? 2 : 1;
    switch (image.kind) {
    case ImageKind::Bitmap: {
        // Pixels are packed from the high bit down and a set bit is black: pixel 10 is bit 5 of
        // byte 1.
        const uint8_t v = ((row[sx / 8] >> (7 - sx % 8)) & 1) ? 0 : 255;
        return Rgb{v, v, v};
    }
    case ImageKind::Grey:
    case ImageKind::GreyAlpha: {
        const uint8_t v = row[sx * static_cast<size_t>(image.channels()) * step];
        return Rgb{v, v, v};
    }
    case ImageKind::Indexed:
        // An index past the end of the palette gives black instead of a read out of bounds.
        return row[sx] < image.palette.size() ? image.palette[row[sx]] : Rgb{0, 0, 0};
    case ImageKind::Rgb:
    case ImageKind::Rgba: {
        const uint8_t *p = row + sx * static_cast<size_t>(image.channels()) * step;
        return Rgb{p[0], p[step], p[2 * step]};
    }
    }
    return Rgb{0, 0, 0};
}

// 16-bit samples keep their high byte, rounded.
uint8_t reduced(const uint8_t *sample) {
    const unsigned v = (unsigned{sample[0]} << 8) | sample[1];
    // Scales 0..65535 to 0..255 instead of dropping the low byte: 0x0081 gives 1, 0xFFFF gives
    // 255.
    return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
}

// Goes by kind and depth, not by pixel values, and several warnings can apply at once: 16-bit RGBA
// to a bitmap gives all four.
void noteLosses(const Image &image, ImageKind target, std::vector<std::string> &warnings) {
    const bool hasAlpha = image.kind == ImageKind::Rgba || image.kind == ImageKind::GreyAlpha;
    if (hasAlpha) warnings.push_back("alpha dropped: a document of this filter holds no transparency");
    if (image.bitDepth == 16) warnings.push_back("16-bit samples reduced to 8 bits");
    const bool colour = image.kind == ImageKind::Rgb || image.kind == ImageKind::Rgba || image.kind == ImageKind::Indexed;
    if (colour && (target == ImageKind::Grey || target == ImageKind::Bitmap)) warnings.push_back("colour reduced to grey");
    if (image.kind != ImageKind::Bitmap && target == ImageKind::Bitmap) warnings.push_back("grey levels reduced to black and white");
}

// An image of the same size, of the given kind, with every pixel zero.
Image blankLike(const Image &image, ImageKind kind, int bitDepth) {
    Image out;
    out.kind = kind;
    out.width = image.width;
    out.height = image.height;
    out.bitDepth = bitDepth;
    out.allocate();
    return out;
}

}  // namespace

Image toBitmap(const Image &image, std::vector<std::string> &warnings) {
    if (image.kind == ImageKind::Bitmap) return image;
    noteLosses(image, ImageKind::Bitmap, warnings);
    Image out = blankLike(image, ImageKind::Bitmap, 1);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const Rgb c = pixelAt(image, x, y);
            // Luma 127 becomes black, 128 white. Setting bits is enough because the rows start
            // zeroed, which is white; x = 10 sets 0x20 in byte 1, the bit pixelAt would read.
            if (luma(c.red, c.green, c.blue) < 128) out.row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    return out;
}

Image toGrey8(const Image &image, std::vector<std::string> &warnings) {
    if (image.kind == ImageKind::Grey && image.bitDepth == 8) return image;
    noteLosses(image, ImageKind::Grey, warnings);
    Image out = blankLike(image, ImageKind::Grey, 8);
    // 16-bit grey is rounded from both bytes; 16-bit colour goes through pixelAt, whose high bytes
    // feed luma.
    const bool wideGrey = (image.kind == ImageKind::Grey || image.kind == ImageKind::GreyAlpha) && image.bitDepth == 16;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            if (wideGrey) {
                out.row(y)[x] = reduced(image.row(y) + static_cast<size_t>(x) * 2 * static_cast<size_t>(image.channels()));
            } else {
                const Rgb c = pixelAt(image, x, y);
                out.row(y)[x] = luma(c.red, c.green, c.blue);
            }
        }
    return out;
}

Image toRgb8(const Image &image, std::vector<std::string> &warnings) {
    if (image.kind == ImageKind::Rgb && image.bitDepth == 8) return image;
    noteLosses(image, ImageKind::Rgb, warnings);
    Image out = blankLike(image, ImageKind::Rgb, 8);
    const bool wide = image.bitDepth == 16 && (image.kind == ImageKind::Rgb || image.kind == ImageKind::Rgba);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t *p = out.row(y) + static_cast<size_t>(x) * 3;
            if (wide) {
                // The step counts every channel, so an alpha sample is passed over: with four
                // channels, pixel 3 starts at byte 24.
                const uint8_t *s = image.row(y) + static_cast<size_t>(x) * 2 * static_cast<size_t>(image.channels());
                p[0] = reduced(s);
                p[1] = reduced(s + 2);
                p[2] = reduced(s + 4);
            } else {
                const Rgb c = pixelAt(image, x, y);
                p[0] = c.red;
                p[1] = c.green;
                p[2] = c.blue;
            }
        }
    return out;
}

bool toDocumentKind(const Image &image, int depth, Image &out, int &documentDepth, std::vector<std::string> &warnings,
                    std::string &why) {
    if (depth == 0) {
        switch (image.kind) {
        case ImageKind::Bitmap: depth = 1; break;
        case ImageKind::Grey:
        case ImageKind::GreyAlpha:
        case ImageKind::Indexed: depth = 8; break;
        default: depth = 24; break;
        }
    }
    // Set before the depth is checked, so it holds the requested depth even when the call fails.
    documentDepth = depth;
    if (depth == 1) {
        out = toBitmap(image, warnings);
    } else if (depth == 8 && image.kind == ImageKind::Indexed) {
        // Indexed images stay as they are at depth 8, since toGrey8 would lose their colours. At 1
        // or 24 their palette is looked up in pixelAt.
        out = image;
        if (out.palette.size() > 256) {
            why = "a palette of more than 256 colours";
            return false;
        }
    } else if (depth == 8) {
        out = toGrey8(image, warnings);
    } else if (depth == 24) {
        out = toRgb8(image, warnings);
    } else {
        why = "--depth takes 1, 8 or 24";
        return false;
    }
    return true;
}

}  // namespace psdtool
