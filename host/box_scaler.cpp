#include "host/box_scaler.h"

#include <algorithm>

namespace psdhost {

namespace {

// Rows are first added up column by column in 32 bits, a loop the compiler
// makes wide; 16,000,000 rows of 255 still fit, and more are folded first.
// Colours weighted by alpha reach 255 x 255 a row, so 66,000 rows of them.
constexpr uint32_t kRowsInColumnSums = 16000000;
constexpr uint32_t kWeightedRowsInColumnSums = 66000;

// A pixel of no alpha has no colour to give: colours are added weighted by
// their alpha, and alpha as it is, so that a transparent region's stored
// colour (black, white or anything) does not bleed into its edges.
void addWeightedRow(const uint8_t *row, uint32_t *columns, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, row += 4, columns += 4) {
        const uint32_t alpha = row[3];
        columns[0] += row[0] * alpha;
        columns[1] += row[1] * alpha;
        columns[2] += row[2] * alpha;
        columns[3] += alpha;
    }
}

uint8_t rounded(uint64_t sum, uint64_t count) { return static_cast<uint8_t>((sum + count / 2) / count); }

// The source columns of each output column are one run: the column sums
// of a run are added into the output pixel's sums.
template <int Channels> void foldRuns(const uint32_t *columns, const std::vector<uint32_t> &runs, uint64_t *sums) {
    for (size_t out = 0; out < runs.size(); ++out) {
        uint64_t run[Channels] = {};
        for (uint32_t i = 0; i < runs[out]; ++i, columns += Channels)
            for (int c = 0; c < Channels; ++c) run[c] += columns[c];
        for (int c = 0; c < Channels; ++c) sums[out * Channels + c] += run[c];
    }
}

}  // namespace

BoxScaler::BoxScaler(int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight, int channels, RowOut out)
    : fromWidth_(fromWidth), fromHeight_(fromHeight), toWidth_(toWidth), toHeight_(toHeight), channels_(channels),
      out_(std::move(out)), columnCount_(static_cast<size_t>(toWidth), 0),
      columns_(static_cast<size_t>(fromWidth) * static_cast<size_t>(channels), 0),
      sums_(static_cast<size_t>(toWidth) * static_cast<size_t>(channels), 0),
      row_(static_cast<size_t>(toWidth) * static_cast<size_t>(channels), 0) {
    // 64 bits: the products reach 30,000 x 30,000 and more.
    for (int32_t x = 0; x < fromWidth_; ++x) ++columnCount_[static_cast<size_t>(int64_t{x} * toWidth_ / fromWidth_)];
}

void BoxScaler::addRow(const uint8_t *row) {
    if (sourceRow_ >= fromHeight_) return;
    uint32_t *columns = columns_.data();
    const size_t n = columns_.size();
    if (channels_ == 4)
        addWeightedRow(row, columns, static_cast<size_t>(fromWidth_));
    else
        for (size_t i = 0; i < n; ++i) columns[i] += row[i];
    ++rowsGathered_;
    if (++rowsInColumns_ == (channels_ == 4 ? kWeightedRowsInColumnSums : kRowsInColumnSums)) fold();
    ++sourceRow_;
    // The output row is whole once the next source row belongs to the next.
    const int32_t next = sourceRow_ < fromHeight_ ? static_cast<int32_t>(int64_t{sourceRow_} * toHeight_ / fromHeight_)
                                                  : toHeight_;
    if (next != outputRow_) {
        fold();
        emit();
    }
}

void BoxScaler::fold() {
    switch (channels_) {
    case 3: foldRuns<3>(columns_.data(), columnCount_, sums_.data()); break;
    case 4: foldRuns<4>(columns_.data(), columnCount_, sums_.data()); break;
    default: foldRuns<1>(columns_.data(), columnCount_, sums_.data()); break;
    }
    std::fill(columns_.begin(), columns_.end(), 0u);
    rowsInColumns_ = 0;
}

void BoxScaler::emit() {
    for (int32_t x = 0; x < toWidth_; ++x) {
        // Every output column and row takes at least one source pixel, as
        // the output is no larger than the source.
        const uint64_t count = uint64_t{columnCount_[static_cast<size_t>(x)]} * rowsGathered_;
        const size_t at = static_cast<size_t>(x) * channels_;
        if (channels_ == 4) {
            const uint64_t alpha = sums_[at + 3];
            for (int c = 0; c < 3; ++c) row_[at + c] = alpha == 0 ? 0 : rounded(sums_[at + c], alpha);
            row_[at + 3] = rounded(alpha, count);
            continue;
        }
        for (int c = 0; c < channels_; ++c) row_[at + c] = rounded(sums_[at + c], count);
    }
    out_(outputRow_++, row_.data());
    std::fill(sums_.begin(), sums_.end(), uint64_t{0});
    rowsGathered_ = 0;
}

}  // namespace psdhost
