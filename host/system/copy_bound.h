// What a copy of a stream may keep: each block is admitted first, and a
// bound may end the copy or refuse the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace psdhost {

class CopyBound {
public:
    virtual ~CopyBound() = default;
    // How many of the block's bytes are kept; fewer than count ends the copy.
    virtual size_t admit(const uint8_t *bytes, size_t count) = 0;
    // The stream is refused, for refusal()'s reason.
    virtual bool overCeiling() const = 0;
    virtual std::string refusal() const = 0;
};

}  // namespace psdhost
