/*
 * Serves each read from the bytes already held when they cover it whole, and otherwise refills the
 * window starting at the position asked.
 */
#include "host/system/windowed_reads.h"

#include <algorithm>

namespace psdhost {

const uint8_t *WindowedReads::bytesAt(int64_t position, size_t count, int64_t end, size_t &got) {
    got = 0;
    if (position < 0 || position >= end) return position < 0 ? nullptr : window_.data();
    const auto wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), end - position));
    // A partial overlap counts as a miss: with [0, 100) held, 20 bytes at 90 reload everything
    // from 90.
    if (position < start_ || position + static_cast<int64_t>(wanted) > start_ + length_) {
        // A window from position on, of at least what is asked, never past end.
        const auto size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(std::max(windowBytes_, wanted)),
                                                                end - position));
        window_.resize(size);
        start_ = position;
        length_ = static_cast<int64_t>(file_.readAt(position, window_.data(), size));
    }
    // Less than wanted only after a short refill: 20 wanted but 5 read gives 5.
    got = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(wanted), start_ + length_ - position));
    return window_.data() + (position - start_);
}

}  // namespace psdhost
