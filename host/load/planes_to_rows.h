// A document's channels, row by row, made into the rows of its kind as the
// library delivers them: samples side by side, CMYK and Lab converted to
// RGB (through a profile where there is one), 32-bit light encoded into
// 16-bit samples, a transparency channel carried along. The merged image
// and every layer are read through it, each from its own channel rows.
#pragma once

#include <cstdint>
#include <string>

#include "host/load/psd_document.h"
#include "host/rows/row_format.h"
#include "host/rows/row_stream.h"

namespace psdhost {

// Where the channels' rows come from. Each row y is asked of every channel
// in turn, y from 0 up; out holds the channel's row of the header's width
// and depth.
class ChannelRows {
public:
    virtual ~ChannelRows() = default;
    virtual bool opened() const = 0;
    // Before the first row: the first `channels` channels will be asked for.
    virtual bool locate(int32_t channels) = 0;
    virtual bool readChannelRow(int32_t channel, int32_t y, uint8_t *out) = 0;
};

// The rows a load of the description delivers.
RowFormat formatOfLoad(const DocumentInfo &d);

// Loads the rows into the writer (begin, every row, finish); FLT_SUCCESS,
// FLT_ERR_OPEN, FLT_ERR_READ for a channel that ends or lies, FLT_ERR_NOMEM,
// or kWriterFailed with why set.
int32_t loadChannelRows(ChannelRows &source, const DocumentInfo &d, RowWriter &writer, std::string &why);

}  // namespace psdhost
