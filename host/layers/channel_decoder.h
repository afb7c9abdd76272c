// One channel of a layer read row by row, in order, in each compression of
// the format: raw, PackBits, ZIP and ZIP with prediction (8, 16 and 32
// bits). Memory is a window of its bytes and a row, whatever its size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/layers/layer_record.h"
#include "host/system/positioned_file.h"

namespace psdhost {

class ChannelDecoder {
public:
    // rows of rowBytes bytes each, samples of the depth; large: a large
    // document's 4-byte row lengths.
    ChannelDecoder(PositionedFile &file, const LayerChannel &channel, int64_t rows, int64_t rowBytes, int depth,
                   bool large);
    ~ChannelDecoder();
    ChannelDecoder(const ChannelDecoder &) = delete;
    ChannelDecoder &operator=(const ChannelDecoder &) = delete;
    // Reads its compression word; false, with why, for one the format lacks
    // or data its rows cannot fit.
    bool start(std::string &why);
    // The next row into out (rowBytes bytes); false past the last row or
    // where its bytes are damaged.
    bool nextRow(uint8_t *out);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace psdhost
