// A caller's bytes as a document that the filter (through its kernel) and
// the host library's own readers open by one name, without a copy or a
// file on disk, for as long as this object lives.
#pragma once

#include <cstddef>
#include <string>

#include "host/load/filter_library.h"

namespace psdhost {

class MemoryDocument {
public:
    MemoryDocument(const KernelCalls &kernel, const void *bytes, size_t length);
    ~MemoryDocument();
    MemoryDocument(const MemoryDocument &) = delete;
    MemoryDocument &operator=(const MemoryDocument &) = delete;
    // False where the kernel or this system has no documents in memory.
    bool made() const { return !name_.empty(); }
    const std::string &name() const { return name_; }

private:
    const KernelCalls &kernel_;
    std::string name_;
};

}  // namespace psdhost
