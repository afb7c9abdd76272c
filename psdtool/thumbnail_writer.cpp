#include "psdtool/thumbnail_writer.h"

#include <algorithm>

namespace psdtool {

void thumbnailSize(int32_t width, int32_t height, int32_t side, int32_t &toWidth, int32_t &toHeight) {
    toWidth = width;
    toHeight = height;
    const int32_t longer = std::max(width, height);
    if (longer <= side) return;
    // Rounded, in 64 bits: sides reach 300,000.
    const auto scaled = [&](int32_t s) {
        return static_cast<int32_t>(std::max<int64_t>(1, (int64_t{s} * side + longer / 2) / longer));
    };
    toWidth = scaled(width);
    toHeight = scaled(height);
}

bool thumbnailTarget(const RowFormat &from, TargetKind &target, std::string &) {
    target = from.kind == ImageKind::Rgba || from.kind == ImageKind::GreyAlpha ? TargetKind::Rgba8 : TargetKind::Rgb8;
    return true;
}

bool ThumbnailWriter::begin(const RowFormat &format, std::string &why) {
    RowFormat out = format;
    thumbnailSize(format.width, format.height, side_, out.width, out.height);
    // The scaled rows go on as the scaler finishes them; a failure of the
    // next writer is kept for the row that caused it.
    scaler_ = std::make_unique<BoxScaler>(format.width, format.height, out.width, out.height, format.channels(),
                                          [this](int32_t, const uint8_t *row) {
                                              if (!failed_) failed_ = !next_.writeRow(row, why_);
                                          });
    return next_.begin(out, why);
}

bool ThumbnailWriter::writeRow(const uint8_t *row, std::string &why) {
    scaler_->addRow(row);
    if (failed_) why = why_;
    return !failed_;
}

bool ThumbnailWriter::finish(std::string &why) { return next_.finish(why); }

}  // namespace psdtool
