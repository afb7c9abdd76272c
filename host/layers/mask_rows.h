// A layer's user mask read row by row over the canvas: its value at each
// pixel, from 0 (hidden) to 1 (shown), its default colour outside its
// bounds. Rows are asked for from the top down.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/document/document_header.h"
#include "host/layers/channel_decoder.h"
#include "host/layers/layer_record.h"

namespace psdhost {

class MaskRows {
public:
    MaskRows(PositionedFile &file, const DocumentHeader &document, const Layer &layer);
    // Whether the layer has a mask that applies (present, not disabled);
    // false with why for one whose bounds no document has or whose channel
    // cannot be read.
    bool start(bool &applies, std::string &why);
    // The mask's values over canvas row y, columns [left, left + count),
    // into out; y never less than the last row asked for.
    bool values(int64_t y, int64_t left, int64_t count, float *out);

private:
    const DocumentHeader &document_;
    const Layer &layer_;
    PositionedFile &file_;
    std::unique_ptr<ChannelDecoder> decoder_;  // null where the bounds are empty: the default everywhere
    int64_t rowsRead_ = 0;
    std::vector<uint8_t> row_;
};

}  // namespace psdhost
