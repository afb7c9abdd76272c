/* The kernel library's files in memory, beyond the toolkit's own calls: a
 * host that holds a document's bytes hands them to the kernel and opens
 * them by the name it is given, as any file by its path, without a copy or
 * a file on disk. Such a file is read only. This header compiles as C and
 * as C++. */
#ifndef KRN_MEMORY_FILES_H
#define KRN_MEMORY_FILES_H

#include "filter/krn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the bytes (which must outlive the name) a name of their own, at most
 * nameSize bytes with its zero; 0 when it does not fit. */
KRN_API int32_t FLT_CALL krnMemoryFileAdd(const void *bytes, int64_t length, char *name, int32_t nameSize);
/* The name stands for nothing from now on; files opened by it must be closed first. */
KRN_API void FLT_CALL krnMemoryFileRemove(const char *name);

#ifdef __cplusplus
}

#include "kernel/memory_names.h"

namespace krn {
// The kernel's own table, which krnFileOpen looks names up in.
MemoryNames &kernelMemoryNames();
}  // namespace krn
#endif

#endif
