/*
 * Keeps the one table of memory names that krnFileOpen searches, and lets C callers add names and
 * remove them.
 */
#include "kernel/memory_files.h"

#include <cstring>

namespace krn {

MemoryNames &kernelMemoryNames() {
    static MemoryNames names;
    return names;
}

}  // namespace krn

extern "C" {

int32_t FLT_CALL krnMemoryFileAdd(const void *bytes, int64_t length, char *name, int32_t nameSize) {
    if ((bytes == nullptr && length != 0) || length < 0 || name == nullptr || nameSize <= 0) return 0;
    try {
        const std::string given = krn::kernelMemoryNames().add(bytes, length);
        // With serial 1 a name has 11 + 16 + 1 + 1 = 29 characters, so nameSize must be at least
        // 30. One that does not fit is removed here, as the caller never learns it.
        if (given.size() + 1 > static_cast<size_t>(nameSize)) {
            krn::kernelMemoryNames().remove(given);
            return 0;
        }
        std::memcpy(name, given.c_str(), given.size() + 1);
        return 1;
    } catch (...) {  // out of memory for the name: nothing is added
        return 0;
    }
}

void FLT_CALL krnMemoryFileRemove(const char *name) {
    if (name != nullptr) krn::kernelMemoryNames().remove(name);
}

}  // extern "C"
