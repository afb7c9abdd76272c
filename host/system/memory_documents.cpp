#include "host/system/memory_documents.h"

namespace psdhost {

krn::MemoryNames &hostMemoryNames() {
    static krn::MemoryNames names;
    return names;
}

#if defined(_WIN32)
FILE *memoryStream(const krn::MemorySpan &) { return nullptr; }
#else
// The stream only reads: the bytes are the caller's, never written.
FILE *memoryStream(const krn::MemorySpan &span) {
    if (span.length <= 0) return nullptr;
    return fmemopen(const_cast<uint8_t *>(span.bytes), static_cast<size_t>(span.length), "rb");
}
#endif

}  // namespace psdhost
