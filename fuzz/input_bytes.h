// A fuzz input read a byte at a time, then zeros once it runs out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    int32_t next16() { return next() << 8 | next(); }
};

}  // namespace fuzz
