/*
 * Changes 8-bit rows with alpha on their way to the next writer and hands others through
 * untouched. begin settles once whether rows change and sets the sizes writeRow relies on, so it
 * must come before the first row.
 */
#include "host/matte.h"

namespace psdhost {

uint8_t withoutMatte(uint8_t stored, uint8_t alpha) {
    // Alpha 0 would divide by zero below, and at 255 no white shows through.
    if (alpha == 0 || alpha == 255) return stored;
    // Stored 200 at alpha 128 lifts to 73, and 73 x 255 / 128 gives 145.
    const int lifted = int{stored} + int{alpha} - 255;
    if (lifted <= 0) return 0;
    const int colour = lifted * 255 / alpha;
    return static_cast<uint8_t>(colour > 255 ? 255 : colour);
}

// Colour, then alpha: RGBA, or grey and alpha.
bool hasAlphaLast(const RowFormat &f) { return f.kind == ImageKind::Rgba || f.kind == ImageKind::GreyAlpha; }

bool MatteWriter::begin(const RowFormat &format, std::string &why) {
    active_ = hasAlphaLast(format) && format.bitDepth == 8 && handling_ != AlphaHandling::KeepStored;
    if (!active_) return next_.begin(format, why);
    width_ = static_cast<size_t>(format.width);
    colours_ = static_cast<size_t>(format.channels()) - 1;
    RowFormat out = format;
    // The next writer must hear the kind it will receive, without the alpha.
    if (handling_ == AlphaHandling::DropAlpha) out.kind = format.kind == ImageKind::Rgba ? ImageKind::Rgb : ImageKind::Grey;
    out_.resize(out.rowBytes());
    return next_.begin(out, why);
}

bool MatteWriter::writeRow(const uint8_t *row, std::string &why) {
    if (!active_) return next_.writeRow(row, why);
    uint8_t *out = out_.data();
    const size_t in = colours_ + 1;
    if (handling_ == AlphaHandling::DropAlpha) {
        for (size_t x = 0; x < width_; ++x, row += in, out += colours_)
            for (size_t c = 0; c < colours_; ++c) out[c] = row[c];
    } else {
        for (size_t x = 0; x < width_; ++x, row += in, out += in) {
            const uint8_t a = row[colours_];
            for (size_t c = 0; c < colours_; ++c) out[c] = withoutMatte(row[c], a);
            out[colours_] = a;
        }
    }
    return next_.writeRow(out_.data(), why);
}

}  // namespace psdhost
