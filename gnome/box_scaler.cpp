#include "gnome/box_scaler.h"

#include <algorithm>

namespace psdgnome {

BoxScaler::BoxScaler(int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight, int channels, RowOut out)
    : fromWidth_(fromWidth), fromHeight_(fromHeight), toWidth_(toWidth), toHeight_(toHeight), channels_(channels),
      out_(std::move(out)), columnOf_(static_cast<size_t>(fromWidth)), columnCount_(static_cast<size_t>(toWidth), 0),
      sums_(static_cast<size_t>(toWidth) * static_cast<size_t>(channels), 0),
      row_(static_cast<size_t>(toWidth) * static_cast<size_t>(channels), 0) {
    // 64 bits: the products reach 30,000 x 30,000 and more.
    for (int32_t x = 0; x < fromWidth_; ++x) {
        columnOf_[static_cast<size_t>(x)] = static_cast<int32_t>(int64_t{x} * toWidth_ / fromWidth_);
        ++columnCount_[static_cast<size_t>(columnOf_[static_cast<size_t>(x)])];
    }
}

void BoxScaler::addRow(const uint8_t *row) {
    if (sourceRow_ >= fromHeight_) return;
    for (int32_t x = 0; x < fromWidth_; ++x) {
        uint64_t *sum = sums_.data() + static_cast<size_t>(columnOf_[static_cast<size_t>(x)]) * channels_;
        const uint8_t *pixel = row + static_cast<size_t>(x) * channels_;
        for (int c = 0; c < channels_; ++c) sum[c] += pixel[c];
    }
    ++rowsGathered_;
    ++sourceRow_;
    // The output row is whole once the next source row belongs to the next.
    const int32_t next = sourceRow_ < fromHeight_ ? static_cast<int32_t>(int64_t{sourceRow_} * toHeight_ / fromHeight_)
                                                  : toHeight_;
    if (next != outputRow_) emit();
}

void BoxScaler::emit() {
    for (int32_t x = 0; x < toWidth_; ++x) {
        // Every output column and row takes at least one source pixel, as
        // the output is no larger than the source.
        const uint64_t count = uint64_t{columnCount_[static_cast<size_t>(x)]} * rowsGathered_;
        for (int c = 0; c < channels_; ++c) {
            const size_t at = static_cast<size_t>(x) * channels_ + c;
            row_[at] = static_cast<uint8_t>((sums_[at] + count / 2) / count);
        }
    }
    out_(outputRow_++, row_.data());
    std::fill(sums_.begin(), sums_.end(), uint64_t{0});
    rowsGathered_ = 0;
}

}  // namespace psdgnome
