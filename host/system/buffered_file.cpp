#include "host/system/buffered_file.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "host/system/memory_documents.h"

namespace psdhost {

namespace {

#if defined(_WIN32)
int seek64(FILE *f, uint64_t position) { return _fseeki64(f, static_cast<__int64>(position), SEEK_SET); }
int64_t sizeOf(FILE *f) {
    struct _stat64 st {};
    return _fstat64(_fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}
#else
int seek64(FILE *f, uint64_t position) { return fseeko(f, static_cast<off_t>(position), SEEK_SET); }
int64_t sizeOf(FILE *f) {
    struct stat st {};
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}
#endif

// The C runtime's own temporary files go to the root of the drive on
// Windows, where users may not write; there the file is made in the
// user's temporary folder and removed when closed ("D").
#if defined(_WIN32)
FILE *anonymousTemporary() {
    char folder[MAX_PATH], name[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "psd", 0, name) == 0) return nullptr;
    return std::fopen(name, "w+bD");
}
#else
FILE *anonymousTemporary() { return std::tmpfile(); }
#endif

// A stream of its own on the standard input or output, so that closing it
// checks every write and leaves the process's own streams alone.
FILE *standardStream(const char *mode) {
    const bool writing = mode[0] != 'r';
#if defined(_WIN32)
    const int fd = _dup(writing ? 1 : 0);
    if (fd < 0) return nullptr;
    _setmode(fd, _O_BINARY);
    return _fdopen(fd, writing ? "wb" : "rb");
#else
    const int fd = dup(writing ? 1 : 0);
    return fd < 0 ? nullptr : fdopen(fd, writing ? "wb" : "rb");
#endif
}

}  // namespace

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
    file_ = path.empty() ? anonymousTemporary() : path == "-" ? standardStream(mode) : std::fopen(path.c_str(), mode);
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
#if defined(__linux__)
    if (!created_ || bytes == 0 || bytes > static_cast<uint64_t>(INT64_MAX) || sizeOf(file_) != 0) return;
    if (::fallocate(fileno(file_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) != 0) {
        // Not every file system allocates ahead; the writes allocate as they go.
    }
#else
    (void)bytes;
#endif
}

bool BufferedFile::read(void *out, size_t count) {
    const size_t n = std::fread(out, 1, count, file_);
    position_ = n == count ? position_ + static_cast<int64_t>(n) : -1;
    return n == count;
}

bool BufferedFile::write(const void *bytes, size_t count) {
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
    if (position_ >= 0 && position > static_cast<uint64_t>(position_) &&
        position - static_cast<uint64_t>(position_) <= static_cast<uint64_t>(kSkippedByReading)) {
        char skipped[kSkippedByReading];
        if (read(skipped, static_cast<size_t>(position - static_cast<uint64_t>(position_)))) return true;
    }
    const bool moved = seek64(file_, position) == 0;
    position_ = moved && position <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(position) : -1;
    return moved;
}

int64_t BufferedFile::size() const {
    return memoryLength_ >= 0 ? memoryLength_ : sizeOf(file_);
}

bool BufferedFile::close() {
    if (file_ == nullptr) return !failed_;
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
    if (!failed_ || error_ == 0) error_ = error;
    failed_ = true;
}

std::string BufferedFile::failure() const {
    return error_ != 0 ? std::string("write failed: ") + std::strerror(error_) : std::string("write failed");
}

}  // namespace psdhost
