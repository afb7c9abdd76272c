// A writer for the fuzz targets' loads: rows of exactly the announced
// size, each read to its last byte, in order, none after the last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/rows/row_stream.h"

namespace fuzz {

class RowCheck : public psdhost::RowWriter {
public:
    // keep: the rows are kept, for loads that must give the same.
    explicit RowCheck(bool keep = false) : keep_(keep) {}
    bool begin(const psdhost::RowFormat &format, std::string &) override {
        format_ = format;
        return true;
    }
    bool writeRow(const uint8_t *row, std::string &) override {
        const size_t bytes = format_.rowBytes();
        volatile uint8_t last = bytes > 0 ? row[bytes - 1] : 0;
        (void)last;
        if (++rows_ > format_.height) __builtin_trap();
        if (keep_) kept_.insert(kept_.end(), row, row + bytes);
        return true;
    }
    bool finish(std::string &) override {
        finished_ = true;
        return true;
    }
    bool sameAs(const RowCheck &other) const {
        return rows_ == other.rows_ && finished_ == other.finished_ && kept_ == other.kept_;
    }

private:
    psdhost::RowFormat format_;
    int32_t rows_ = 0;
    bool keep_ = false, finished_ = false;
    std::vector<uint8_t> kept_;
};

}  // namespace fuzz
