// Rows kept in an anonymous temporary file, for sources that cannot be read
// again by row (a PNG decodes front to back only) but must be: a document
// save asks for every row once per channel. Memory stays one row whatever
// the image; the file disappears when the spool is dropped, on every way out.
#pragma once

#include "host/system/buffered_file.h"
#include "host/rows/row_stream.h"

namespace psdtool {

using namespace psdhost;

class RowSpool : public RowWriter, public RowSource {
public:
    bool begin(const RowFormat &format, std::string &why) override;
    bool writeRow(const uint8_t *row, std::string &why) override;
    bool finish(std::string &why) override;
    // Replaces a row already written.
    bool rewriteRow(int32_t y, const uint8_t *row, std::string &why);
    const RowFormat &format() const override { return format_; }
    bool rowAt(int32_t y, uint8_t *out, std::string &why) override;

private:
    bool seekRow(int32_t y);
    BufferedFile file_;
    RowFormat format_;
};

}  // namespace psdtool
