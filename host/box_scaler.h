// Rows of 8-bit pixels scaled down as they arrive, each output pixel the
// mean of the source pixels that fall on it (with four channels, the last
// alpha, colours weighted by it): memory holds the sums of one
// source row and one output row, whatever the source's height, so a
// thumbnail of a tall document costs the thumbnail and a row.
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

private:
    void fold();
    void emit();

    int32_t fromWidth_, fromHeight_, toWidth_, toHeight_;
    int channels_;
    RowOut out_;
    std::vector<uint32_t> columnCount_;  // source columns on each output column, a run of them
    std::vector<uint32_t> columns_;   // the rows gathered, added up column by column
    std::vector<uint64_t> sums_;      // of the output row being gathered; 64 bits, as a 30,000-pixel square may fall on one
    std::vector<uint8_t> row_;
    int32_t sourceRow_ = 0, outputRow_ = 0;
    uint32_t rowsGathered_ = 0, rowsInColumns_ = 0;
};

}  // namespace psdhost
