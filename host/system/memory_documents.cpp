#include "host/system/memory_documents.h"

#include "host/system/system_calls.h"

namespace psdhost {

krn::MemoryNames &hostMemoryNames() {
    static krn::MemoryNames names;
    return names;
}

// The stream only reads: the bytes are the caller's, never written.
FILE *memoryStream(const krn::MemorySpan &span) { return sys::readingStream(span.bytes, span.length); }

}  // namespace psdhost
