// A document's merged image with transparency is stored composited over
// white. Readers that show transparency take the white out again; a writer
// with alpha needs the same, and one without alpha needs no alpha at all.
#pragma once

#include <vector>

#include "host/row_stream.h"

namespace psdhost {

enum class AlphaHandling {
    KeepStored,   // rows as the document stores them
    RemoveMatte,  // the fourth channel is transparency: colours without the white
    DropAlpha,    // the fourth channel is no transparency, or the output holds none: RGB
};

// Colour = (stored + alpha - 255) x 255 / alpha, rounded down and kept in
// range, where alpha is neither 0 nor 255; stored colours elsewhere.
uint8_t withoutMatte(uint8_t stored, uint8_t alpha);

// Applies the handling to 8-bit RGBA and grey-alpha rows; other rows pass
// unchanged.
class MatteWriter : public RowWriter {
public:
    MatteWriter(RowWriter &next, AlphaHandling handling) : next_(next), handling_(handling) {}
    bool begin(const RowFormat &format, std::string &why) override;
    bool writeRow(const uint8_t *row, std::string &why) override;
    bool finish(std::string &why) override { return next_.finish(why); }

private:
    RowWriter &next_;
    AlphaHandling handling_;
    bool active_ = false;
    size_t width_ = 0;
    size_t colours_ = 3;  // samples before alpha: 3 for RGBA, 1 for grey and alpha
    std::vector<uint8_t> out_;
};

}  // namespace psdhost
