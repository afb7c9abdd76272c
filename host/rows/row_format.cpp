/*
 * Works out the layout of a row from its pixel kind, depth and width, and builds a format from a
 * bits-per-pixel figure; buffers are sized by rowBytes(), so it must agree with how rows are
 * really packed.
 */
#include "host/rows/row_format.h"

namespace psdhost {

int RowFormat::channels() const {
    switch (kind) {
    case ImageKind::Bitmap:
    case ImageKind::Grey:
    case ImageKind::Indexed: return 1;
    case ImageKind::GreyAlpha: return 2;
    case ImageKind::Rgb: return 3;
    case ImageKind::Rgba: return 4;
    }
    return 1;
}

size_t RowFormat::rowBytes() const {
    const size_t w = static_cast<size_t>(width);
    // Rounds up to whole bytes: 10 pixels take 17 / 8 = 2.
    if (kind == ImageKind::Bitmap) return (w + 7) / 8;
    return w * static_cast<size_t>(channels()) * (bitDepth == 32 ? 4 : bitDepth == 16 ? 2 : 1);
}

bool isGreyRamp(const std::vector<Rgb> &palette) {
    // A shorter ramp does not count, even if each entry matches its index.
    if (palette.size() != 256) return false;
    for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i].red != i || palette[i].green != i || palette[i].blue != i) return false;
    return true;
}

bool samplesAreGrey(ImageKind kind) {
    return kind == ImageKind::Bitmap || kind == ImageKind::Grey || kind == ImageKind::GreyAlpha;
}

RowFormat rowsOfDepth(int32_t bitsPerPixel, int32_t width, int32_t height, bool indexed) {
    RowFormat f;
    f.width = width;
    f.height = height;
    switch (bitsPerPixel) {
    case 1: f.kind = ImageKind::Bitmap, f.bitDepth = 1; break;
    case 16: f.kind = ImageKind::Grey, f.bitDepth = 16; break;
    case 24: f.kind = ImageKind::Rgb; break;
    case 32: f.kind = ImageKind::Rgba; break;
    case 48: f.kind = ImageKind::Rgb, f.bitDepth = 16; break;
    case 64: f.kind = ImageKind::Rgba, f.bitDepth = 16; break;
    // Any other figure, 8 included, lands here with the default depth of 8; the palette stays
    // empty for the caller to fill.
    default: f.kind = indexed ? ImageKind::Indexed : ImageKind::Grey; break;
    }
    return f;
}

}  // namespace psdhost
