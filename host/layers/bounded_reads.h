// Reads of a file bounded to a span of it, for the layer section's
// records and blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "host/system/positioned_file.h"
#include "psd/format.h"

namespace psdhost {

// Reads within [start, end) of the file: every read that would pass the
// end fails, so nothing past the section is ever taken for part of it.
class Bounded {
public:
    Bounded(PositionedFile &file, int64_t start, int64_t end) : file_(file), at_(start), end_(end) {}
    int64_t at() const { return at_; }
    int64_t end() const { return end_; }
    int64_t left() const { return end_ - at_; }
    bool take(uint8_t *out, size_t count) {
        if (static_cast<int64_t>(count) > left()) return false;
        if (file_.readAt(at_, out, count) != count) return false;
        at_ += static_cast<int64_t>(count);
        return true;
    }
    bool skip(uint64_t count) {
        if (count > static_cast<uint64_t>(left())) return false;
        at_ += static_cast<int64_t>(count);
        return true;
    }
    bool u8(uint8_t &v) { return take(&v, 1); }
    bool u16(uint16_t &v) {
        uint8_t b[2];
        if (!take(b, 2)) return false;
        v = psd::readBe16(b);
        return true;
    }
    bool u32(uint32_t &v) {
        uint8_t b[4];
        if (!take(b, 4)) return false;
        v = psd::readBe32(b);
        return true;
    }
    bool i32(int32_t &v) {
        uint32_t u = 0;
        if (!u32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool length(bool eightBytes, uint64_t &v) {
        uint32_t high = 0, low = 0;
        if (eightBytes && !u32(high)) return false;
        if (!u32(low)) return false;
        v = (uint64_t{high} << 32) | low;
        return true;
    }
    Bounded within(uint64_t count) const {
        return Bounded(file_, at_, at_ + static_cast<int64_t>(std::min<uint64_t>(count, static_cast<uint64_t>(left()))));
    }

private:
    PositionedFile &file_;
    int64_t at_, end_;
};

}  // namespace psdhost
