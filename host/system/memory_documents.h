// Documents in the caller's memory, which the host library's own readers
// (BufferedFile, PositionedFile) open by the names the kernel gave them:
// a table of the host library's own beside the kernel's, under the same
// names (kernel/memory_names.h).
#pragma once

#include <cstdio>
#include <string>

#include "kernel/memory_names.h"

namespace psdhost {

krn::MemoryNames &hostMemoryNames();

// Whether the host library's readers read documents in memory here: where
// the C library opens a stream on memory (fmemopen), which Windows' does
// not, and not in WebAssembly, whose documents come as files of its own
// in-memory file system already.
// The build says which (PSDHOST_MEMORY_DOCUMENTS, host/system's CMake).
inline constexpr bool kMemoryDocuments = PSDHOST_MEMORY_DOCUMENTS != 0;
// A C stream reading the bytes; null where that cannot be had.
FILE *memoryStream(const krn::MemorySpan &span);

}  // namespace psdhost
