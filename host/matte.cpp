#include "host/matte.h"

namespace psdhost {

uint8_t withoutMatte(uint8_t stored, uint8_t alpha) {
    if (alpha == 0 || alpha == 255) return stored;
    const int lifted = int{stored} + int{alpha} - 255;
    if (lifted <= 0) return 0;
    const int colour = lifted * 255 / alpha;
    return static_cast<uint8_t>(colour > 255 ? 255 : colour);
}

bool MatteWriter::begin(const RowFormat &format, std::string &why) {
    active_ = format.kind == ImageKind::Rgba && format.bitDepth == 8 && handling_ != AlphaHandling::KeepStored;
    if (!active_) return next_.begin(format, why);
    width_ = static_cast<size_t>(format.width);
    RowFormat out = format;
    if (handling_ == AlphaHandling::DropAlpha) out.kind = ImageKind::Rgb;
    out_.resize(out.rowBytes());
    return next_.begin(out, why);
}

bool MatteWriter::writeRow(const uint8_t *row, std::string &why) {
    if (!active_) return next_.writeRow(row, why);
    uint8_t *out = out_.data();
    if (handling_ == AlphaHandling::DropAlpha) {
        for (size_t x = 0; x < width_; ++x, row += 4, out += 3) out[0] = row[0], out[1] = row[1], out[2] = row[2];
    } else {
        for (size_t x = 0; x < width_; ++x, row += 4, out += 4) {
            const uint8_t a = row[3];
            out[0] = withoutMatte(row[0], a), out[1] = withoutMatte(row[1], a), out[2] = withoutMatte(row[2], a);
            out[3] = a;
        }
    }
    return next_.writeRow(out_.data(), why);
}

}  // namespace psdhost
