/*
 * Registers the bytes with the kernel, which writes the name, then with the host under that name;
 * the destructor undoes both in reverse.
 */
#include "host/load/memory_document.h"

#include "host/system/memory_documents.h"

namespace psdhost {

MemoryDocument::MemoryDocument(const KernelCalls &kernel, const void *bytes, size_t length) : kernel_(kernel) {
    if (!kMemoryDocuments || kernel.memoryFileAdd == nullptr || kernel.memoryFileRemove == nullptr) return;
    char name[128];
    if (kernel.memoryFileAdd(bytes, static_cast<int64_t>(length), name, sizeof name) == 0) return;
    try {
        name_ = name;
        hostMemoryNames().addAs(name_, krn::MemorySpan{static_cast<const uint8_t *>(bytes), static_cast<int64_t>(length)});
    } catch (...) {  // out of memory for the names: the kernel's goes too
        // No destructor runs after a constructor throws, so the kernel's entry must be removed
        // here.
        kernel.memoryFileRemove(name);
        throw;
    }
}

MemoryDocument::~MemoryDocument() {
    if (name_.empty()) return;
    hostMemoryNames().remove(name_);
    // kernel_ is a reference, so the caller's KernelCalls must outlive this object.
    kernel_.memoryFileRemove(name_.c_str());
}

}  // namespace psdhost
