#include "host/row_format.h"

namespace psdtool {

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
    if (kind == ImageKind::Bitmap) return (w + 7) / 8;
    return w * static_cast<size_t>(channels()) * (bitDepth == 16 ? 2 : 1);
}

const char *kindName(ImageKind kind) {
    switch (kind) {
    case ImageKind::Bitmap: return "bitmap";
    case ImageKind::Grey: return "greyscale";
    case ImageKind::GreyAlpha: return "greyscale with alpha";
    case ImageKind::Indexed: return "indexed";
    case ImageKind::Rgb: return "RGB";
    case ImageKind::Rgba: return "RGB with alpha";
    }
    return "?";
}

}  // namespace psdtool
