// A document's merged image with transparency is stored composited over
// white. Readers that show transparency take the white out again; a writer
// with alpha needs the same, and one without alpha needs no alpha at all.
#pragma once

#include <vector>

#include "host/rows/row_stream.h"

namespace psdhost {

enum class AlphaHandling {
    KeepStored,   // rows as the document stores them
    RemoveMatte,  // the fourth channel is transparency: colours without the white
    DropAlpha,    // the fourth channel is no transparency, or the output holds none: RGB
};

// Colour = (stored + alpha - 255) x 255 / alpha, rounded down and kept in
// range, where alpha is neither 0 nor 255; stored colours elsewhere.
uint8_t withoutMatte(uint8_t stored, uint8_t alpha);

// The samples of a row with alpha last, as the matte's arithmetic sees them.
struct MattedSamples {
    explicit MattedSamples(const RowFormat &f);
    size_t colours;    // samples before alpha: 3 for RGBA, 1 for grey and alpha
    int bytes;         // of a sample: 1 or 2, high byte first
    uint32_t full;     // white, and opaque: 255 or 65535
    bool linearLight;  // 16-bit codes of sRGB-encoded light, matted in the light
    uint32_t at(const uint8_t *row, size_t i) const;
    void put(uint8_t *row, size_t i, uint32_t v) const;
    // The colour without the white: as withoutMatte, at any depth, and in
    // the light for linear light.
    uint32_t withoutMatte(uint32_t stored, uint32_t alpha) const;
    // A sample matted over white is at least white's share (full - alpha,
    // of the light where the light was matted), less one 8-bit level for
    // the rounding of the writer that matted it.
    bool keepsWhiteMatte(uint32_t stored, uint32_t alpha) const;
};

// The handling applied to one RGBA or grey-alpha row of 8 or 16 bits, or
// of 32-bit floats, into out; out may be the row itself where the alpha is
// kept (RemoveMatte), since each pixel is read before it is written.
void takeOutMatte(const uint8_t *row, uint8_t *out, const RowFormat &format, AlphaHandling handling);

// Applies the handling to RGBA and grey-alpha rows of 8 and 16 bits, and of
// 32-bit floats; other rows pass unchanged.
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
    RowFormat format_;
    std::vector<uint8_t> out_;
};

}  // namespace psdhost
