// A writer for the fuzz targets' loads: rows of exactly the announced
// size, each read to its last byte, in order, none after the last.
#pragma once

#include <cstdint>
#include <string>

#include "host/rows/row_stream.h"

namespace fuzz {

class RowCheck : public psdhost::RowWriter {
public:
    bool begin(const psdhost::RowFormat &format, std::string &) override {
        format_ = format;
        return true;
    }
    bool writeRow(const uint8_t *row, std::string &) override {
        const size_t bytes = format_.rowBytes();
        volatile uint8_t last = bytes > 0 ? row[bytes - 1] : 0;
        (void)last;
        if (++rows_ > format_.height) __builtin_trap();
        return true;
    }
    bool finish(std::string &) override { return true; }

private:
    psdhost::RowFormat format_;
    int32_t rows_ = 0;
};

}  // namespace fuzz
