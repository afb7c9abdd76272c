#include "host/system/spooled_document.h"

#include <cerrno>
#include <cstdio>

#include "host/system/output_file.h"
#include "host/system/system_calls.h"

namespace psdhost {

SpooledDocument::SpooledDocument() : named_(std::make_unique<TemporaryFile>(".psd")) {
    if (!named_->made()) return;
    fd_ = sys::openToWrite(named_->path());
    if (fd_ < 0) return;
    path_ = named_->path();
    if (!sys::descriptorPaths()) return;
    // The file keeps its bytes while the descriptor is open, and has no name
    // that a signal or a crash could leave behind.
    std::remove(named_->name().c_str());
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

SpooledDocument::~SpooledDocument() {
    if (fd_ >= 0) sys::closeDescriptor(fd_);
}

bool SpooledDocument::made(std::string &why) const {
    if (fd_ >= 0) return true;
    why = "cannot make a temporary file for the document";
    return false;
}

bool SpooledDocument::append(const void *bytes, size_t count) {
    const char *at = static_cast<const char *>(bytes);
    while (count > 0) {
        const long n = sys::writeSome(fd_, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        count -= static_cast<size_t>(n);
        size_ += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace psdhost
