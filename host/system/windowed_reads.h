// Reads of a positioned file near one another, through a window of its
// bytes that is read again from the place asked whenever a read leaves it:
// rows read in order cost one system read a window, not one a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/system/positioned_file.h"

namespace psdhost {

class WindowedReads {
public:
    WindowedReads(PositionedFile &file, size_t windowBytes) : file_(file), windowBytes_(windowBytes) {}
    // The bytes at position, as many of count as the file holds before end
    // (got), valid until the next call; null where position is negative.
    // Invariant: a pointer returned has got bytes of the window after it.
    const uint8_t *bytesAt(int64_t position, size_t count, int64_t end, size_t &got);

private:
    PositionedFile &file_;
    size_t windowBytes_;
    std::vector<uint8_t> window_;
    int64_t start_ = 0, length_ = 0;  // the window holds [start_, start_ + length_)
};

}  // namespace psdhost
