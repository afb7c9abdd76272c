// Whether a transparent document's merged image was matted. Photoshop
// stores it composited over white; ImageMagick stores the colours as they
// are. Only a matted image may have the white taken out again.
#pragma once

#include <string>

#include <cstddef>
#include <cstdint>

#include "host/rows/row_format.h"

namespace psdhost {

enum class StoredColours {
    OverWhite,  // every partly transparent sample keeps the white matte's bound
    AsTheyAre,  // some sample is darker than white's share of it could make it
};

// Whether every sample of a row of the format (alpha last) keeps the white
// matte's bound (see MattedSamples).
bool keepsWhiteMatte(const uint8_t *row, size_t width, const RowFormat &format);

// Looks at rows as they pass for the first sample that breaks the bound;
// rows of other kinds, and 32-bit light, never break it.
class MatteBound {
public:
    void begin(const RowFormat &format);
    // false once any row so far broke the bound; rows after it are not examined
    bool look(const uint8_t *row);
    StoredColours colours() const { return broken_ ? StoredColours::AsTheyAre : StoredColours::OverWhite; }

private:
    size_t width_ = 0;
    RowFormat format_;
    bool broken_ = false;
};

const char *storedColoursText(StoredColours colours);

}  // namespace psdhost
