#include "host/system/spooled_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>

#include "host/system/output_file.h"

namespace psdhost {

namespace {

#if defined(_WIN32)
int openForWriting(const std::string &path) { return _open(path.c_str(), _O_WRONLY | _O_BINARY); }
long writeSome(int fd, const char *bytes, size_t count) {
    return _write(fd, bytes, static_cast<unsigned>(count > (1u << 30) ? (1u << 30) : count));
}
void closeFile(int fd) { _close(fd); }
bool hasDescriptorPaths() { return false; }
#else
int openForWriting(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CLOEXEC); }
long writeSome(int fd, const char *bytes, size_t count) { return static_cast<long>(write(fd, bytes, count)); }
void closeFile(int fd) { close(fd); }
bool hasDescriptorPaths() {
    struct stat st {};
    return stat("/proc/self/fd", &st) == 0;
}
#endif

}  // namespace

SpooledDocument::SpooledDocument() : named_(std::make_unique<TemporaryFile>(".psd")) {
    if (!named_->made()) return;
    fd_ = openForWriting(named_->path());
    if (fd_ < 0) return;
    path_ = named_->path();
    if (!hasDescriptorPaths()) return;
    // The file keeps its bytes while the descriptor is open, and has no name
    // that a signal or a crash could leave behind.
    std::remove(named_->name().c_str());
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

SpooledDocument::~SpooledDocument() {
    if (fd_ >= 0) closeFile(fd_);
}

bool SpooledDocument::made(std::string &why) const {
    if (fd_ >= 0) return true;
    why = "cannot make a temporary file for the document";
    return false;
}

bool SpooledDocument::append(const void *bytes, size_t count) {
    const char *at = static_cast<const char *>(bytes);
    while (count > 0) {
        const long n = writeSome(fd_, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        count -= static_cast<size_t>(n);
        size_ += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace psdhost
