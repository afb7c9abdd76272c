/*
 * Works out a row's channels and its unpadded size in bytes.
 */
#include "host/row_format.h"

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
    // Eight pixels to a byte, rounded up: 10 pixels take 17 / 8 = 2 bytes.
    if (kind == ImageKind::Bitmap) return (w + 7) / 8;
    return w * static_cast<size_t>(channels()) * (bitDepth == 16 ? 2 : 1);
}

}  // namespace psdhost
