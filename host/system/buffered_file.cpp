/*
 * Turns a path and a mode into one C stream, over a document in memory, an anonymous temporary, a
 * standard stream or a named file, and moves bytes through it. Writes to a "wb" file pass through
 * behind_, while other modes use the stream directly. A failed write stays recorded, so later
 * writes and close() report it too. Reads and seeks share position_, which spares a seek while it
 * is known.
 */
#include "host/system/buffered_file.h"

#include <cerrno>
#include <cstring>

#include "host/system/memory_documents.h"
#include "host/system/system_calls.h"

namespace psdhost {

bool BufferedFile::open(const std::string &path, const char *mode, std::string &why, size_t bufferBytes) {
    krn::MemorySpan memory;
    if (kMemoryDocuments && std::string(mode) == "rb" && hostMemoryNames().find(path.c_str(), memory)) {
        file_ = memoryStream(memory);
        if (file_ == nullptr) {
            why = "cannot read the document from memory";
            return false;
        }
        memoryLength_ = memory.length;
        return true;
    }
    file_ = path.empty() ? sys::anonymousTemporary() : path == "-" ? sys::standardStream(mode[0] != 'r') : std::fopen(path.c_str(), mode);
    if (file_ == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    if (std::string(mode) == "wb") {
        created_ = !path.empty() && path != "-";
        std::setvbuf(file_, nullptr, _IONBF, 0);
        behind_ = std::make_unique<WriteBehind>(file_);
        return true;
    }
    // The stream uses this buffer until it is closed, so buffer_ has to outlive file_; the
    // destructor's body closes the file before the members go.
    buffer_.reset(new char[bufferBytes]);
    std::setvbuf(file_, buffer_.get(), _IOFBF, bufferBytes);
    return true;
}

BufferedFile::~BufferedFile() {
    behind_.reset();
    if (file_ != nullptr) std::fclose(file_);
}

// Only a file this object emptied: on one that was there already, or the
// standard output, space past what gets written would stay allocated.
void BufferedFile::expectLength(uint64_t bytes) {
    if (!created_ || bytes == 0 || bytes > static_cast<uint64_t>(INT64_MAX) || sys::streamSize(file_) != 0) return;
    sys::allocateAhead(file_, bytes);
}

bool BufferedFile::read(void *out, size_t count) {
    const size_t n = std::fread(out, 1, count, file_);
    position_ = n == count ? position_ + static_cast<int64_t>(n) : -1;
    return n == count;
}

bool BufferedFile::write(const void *bytes, size_t count) {
    // With the position unknown, the next seek() really moves the stream, which C requires between
    // a write and a following read on a "w+b" file.
    position_ = -1;
    if (behind_) {
        if (!behind_->write(bytes, count)) fail(behind_->error());
        return !failed_;
    }
    if (std::fwrite(bytes, 1, count, file_) != count) fail(errno);
    return !failed_;
}

// A short way forward is read past rather than sought: the C library
// answers a seek, even one inside its buffer, with a call to the system.
constexpr int64_t kSkippedByReading = 4096;

bool BufferedFile::seek(uint64_t position) {
    if (position_ >= 0 && position == static_cast<uint64_t>(position_)) return true;
    // From position 1000, a seek to 5096 reads 4096 bytes, and one to 5097 asks the system. A read
    // that falls short leaves the real seek below to decide.
    if (position_ >= 0 && position > static_cast<uint64_t>(position_) &&
        position - static_cast<uint64_t>(position_) <= static_cast<uint64_t>(kSkippedByReading)) {
        char skipped[kSkippedByReading];
        if (read(skipped, static_cast<size_t>(position - static_cast<uint64_t>(position_)))) return true;
    }
    const bool moved = sys::seekStream(file_, position) == 0;
    position_ = moved && position <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(position) : -1;
    return moved;
}

int64_t BufferedFile::size() const {
    return memoryLength_ >= 0 ? memoryLength_ : sys::streamSize(file_);
}

bool BufferedFile::close() {
    if (file_ == nullptr) return !failed_;
    // The bytes still queued must reach the stream before it is flushed and closed.
    if (behind_ && !behind_->finish()) fail(behind_->error());
    behind_.reset();
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    if (!flushed) fail(errno);
    const bool closed = std::fclose(file_) == 0;
    if (!closed) fail(errno);
    file_ = nullptr;
    return flushed && closed && !failed_;
}

void BufferedFile::fail(int error) {
    // Keeps the first nonzero error number: after fail(0), a later ENOSPC is stored, and an EIO
    // after that is not.
    if (!failed_ || error_ == 0) error_ = error;
    failed_ = true;
}

std::string BufferedFile::failure() const {
    return error_ != 0 ? std::string("write failed: ") + std::strerror(error_) : std::string("write failed");
}

}  // namespace psdhost
