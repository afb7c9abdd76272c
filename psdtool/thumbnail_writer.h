// A picture scaled down, as it streams, to fit a square of a given side,
// its aspect kept, each pixel the mean of the source pixels that fall on it
// (no row or column skipped, so nothing aliases): memory is a source row
// and the scaled rows in flight, whatever the picture's height.
#pragma once

#include <memory>
#include <string>

#include "host/rows/box_scaler.h"
#include "host/rows/row_convert.h"
#include "host/rows/row_stream.h"

namespace psdtool {

using namespace psdhost;

// The size of a thumbnail of a picture: its longer side `side`, the other
// in proportion and at least 1; a picture that fits already keeps its size.
void thumbnailSize(int32_t width, int32_t height, int32_t side, int32_t &toWidth, int32_t &toHeight);

// Takes 8-bit RGB or RGBA rows (grey, bitmap and indexed pictures become
// RGB on their way, see thumbnailTarget).
class ThumbnailWriter : public RowWriter {
public:
    ThumbnailWriter(RowWriter &next, int32_t side) : next_(next), side_(side) {}
    bool begin(const RowFormat &format, std::string &why) override;
    bool writeRow(const uint8_t *row, std::string &why) override;
    bool finish(std::string &why) override;

private:
    RowWriter &next_;
    int32_t side_;
    std::unique_ptr<BoxScaler> scaler_;
    bool failed_ = false;
    std::string why_;
};

// The rows a thumbnail is made of: 8-bit RGBA where there is alpha, RGB
// otherwise.
bool thumbnailTarget(const RowFormat &from, TargetKind &target, std::string &why);

}  // namespace psdtool
