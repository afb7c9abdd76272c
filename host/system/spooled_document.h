// A document handed over as bytes or as a stream, kept where the filter,
// which opens documents by name, can open it: a temporary file that no
// folder names, reached through its descriptor's path (/proc/self/fd/N),
// so that nothing of it outlives the process however it ends; on systems
// without such paths, a named temporary file removed on every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace psdhost {

class TemporaryFile;

class SpooledDocument {
public:
    SpooledDocument();
    ~SpooledDocument();
    SpooledDocument(const SpooledDocument &) = delete;
    SpooledDocument &operator=(const SpooledDocument &) = delete;

    // False with the reason when no temporary file could be made.
    bool made(std::string &why) const;
    bool append(const void *bytes, size_t count);
    // The name to open the document by, once every byte is appended.
    const std::string &path() const { return path_; }
    uint64_t size() const { return size_; }

private:
    std::unique_ptr<TemporaryFile> named_;
    int fd_ = -1;
    std::string path_;
    uint64_t size_ = 0;
};

}  // namespace psdhost
