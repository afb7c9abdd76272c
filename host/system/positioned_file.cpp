/*
 * Reads bytes at a given offset, from a document in memory if the path names one and otherwise
 * through a descriptor, so callers share no stream position.
 */
#include "host/system/positioned_file.h"

#include <algorithm>
#include <cstring>

#include "host/system/memory_documents.h"
#include "host/system/system_calls.h"

namespace psdhost {

PositionedFile::PositionedFile(const std::string &path) {
    if (kMemoryDocuments && hostMemoryNames().find(path.c_str(), memory_)) {
        inMemory_ = true;
        return;
    }
    fd_ = sys::openToRead(path);
}

PositionedFile::~PositionedFile() {
    if (fd_ >= 0) sys::closeDescriptor(fd_);
}

size_t PositionedFile::readAt(int64_t position, uint8_t *out, size_t count) {
    if (position < 0) return 0;
    if (inMemory_) {  // within [0, length): position is below it and n at most what is left
        if (position >= memory_.length) return 0;
        // With a length of 100, a read of 20 bytes at 90 gives 10.
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), memory_.length - position));
        std::memcpy(out, memory_.bytes + position, n);
        return n;
    }
    size_t done = 0;
    // One call may return fewer bytes than asked. End of file and failure both stop the loop, so
    // callers see either as a short count.
    while (done < count) {
        const long n = sys::readAt(fd_, position + static_cast<int64_t>(done), out + done, count - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace psdhost
