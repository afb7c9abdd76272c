// Reads at positions, without a buffer that each jump would refill: the
// rows of one channel and the next lie far apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/memory_names.h"

namespace psdhost {

class PositionedFile {
public:
    // A path, or a name of the host library's memory documents.
    explicit PositionedFile(const std::string &path);
    ~PositionedFile();
    PositionedFile(const PositionedFile &) = delete;
    PositionedFile &operator=(const PositionedFile &) = delete;
    bool opened() const { return fd_ >= 0 || inMemory_; }
    // The bytes read, up to count; fewer at the file's end.
    size_t readAt(int64_t position, uint8_t *out, size_t count);

private:
    int fd_ = -1;
    bool inMemory_ = false;
    krn::MemorySpan memory_;
};

}  // namespace psdhost
