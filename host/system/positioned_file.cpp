#include "host/system/positioned_file.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/system/memory_documents.h"

namespace psdhost {

PositionedFile::PositionedFile(const std::string &path) {
    if (kMemoryDocuments && hostMemoryNames().find(path.c_str(), memory_)) {
        inMemory_ = true;
        return;
    }
#if defined(_WIN32)
    fd_ = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

PositionedFile::~PositionedFile() {
#if defined(_WIN32)
    if (fd_ >= 0) _close(fd_);
#else
    if (fd_ >= 0) close(fd_);
#endif
}

size_t PositionedFile::readAt(int64_t position, uint8_t *out, size_t count) {
    if (position < 0) return 0;
    if (inMemory_) {  // within [0, length): position is below it and n at most what is left
        if (position >= memory_.length) return 0;
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), memory_.length - position));
        std::memcpy(out, memory_.bytes + position, n);
        return n;
    }
    size_t done = 0;
    while (done < count) {
#if defined(_WIN32)
        if (_lseeki64(fd_, position + static_cast<int64_t>(done), SEEK_SET) < 0) break;
        const int n = _read(fd_, out + done, static_cast<unsigned>(std::min<size_t>(count - done, 1u << 30)));
#else
        const ssize_t n = pread(fd_, out + done, count - done, static_cast<off_t>(position + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace psdhost
