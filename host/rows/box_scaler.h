// Rows of 8-bit pixels scaled down as they arrive, each output pixel the
// mean of the source pixels it covers, each weighted by the area it shares
// with the output pixel (with four channels, the last alpha, colours
// weighted by it too): a source pixel on the border of two output pixels
// gives each its share, so nothing aliases at any reduction. Memory holds
// the sums of two output rows' worth of source columns and one output
// row, whatever the source's height, so a thumbnail of a tall document
// costs the thumbnail and a few rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace psdhost {

class BoxScaler {
public:
    // A finished output row: its index and its pixels (toWidth x channels bytes).
    using RowOut = std::function<void(int32_t y, const uint8_t *row)>;

    // Source and output sizes at least 1; the output no larger than the
    // source; 1, 3 or 4 channels.
    BoxScaler(int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight, int channels, RowOut out);

    // Source rows in order, top first, fromWidth x channels bytes each.
    void addRow(const uint8_t *row);

    // Where a source pixel falls on the output's: the first output pixel it
    // shares with and the share, in units of which a source pixel has
    // `outputs` and an output pixel `sources`; the rest goes to the next.
    struct Share {
        int32_t first;
        uint32_t weight;
    };
    static Share shareOf(int32_t source, int32_t sources, int32_t outputs);

private:
    template <typename Sum> void add(const uint8_t *row, std::vector<Sum> &current, std::vector<Sum> &next);
    template <typename Sum> void emit(std::vector<Sum> &current, std::vector<Sum> &next);

    int32_t fromWidth_, fromHeight_, toWidth_, toHeight_;
    int channels_;
    RowOut out_;
    std::vector<Share> columnShares_;
    // Column sums of the source rows, weighted by their share of the output
    // row being gathered and of the next. An output row's shares add up to
    // the source's height: 32 bits hold 255 x 300,000, a loop the compiler
    // makes wide; colours weighted by alpha (255 x 255 x 300,000) take 64.
    std::vector<uint32_t> current_, next_;
    std::vector<uint64_t> currentWeighted_, nextWeighted_;
    std::vector<uint64_t> sums_;  // of the output row, its columns folded in
    std::vector<uint8_t> row_;
    int32_t sourceRow_ = 0, outputRow_ = 0;
};

}  // namespace psdhost
