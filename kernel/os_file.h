// The operating system's files, as the kernel's file table uses them:
// positioned reads and writes on a descriptor.
#pragma once

#include <cstdint>

namespace krn {

// Opens with the C runtime's open flags and permission bits; -1 on failure.
int osOpen(const char *name, int32_t flags, int32_t permission);
void osClose(int fd);
// Both return the bytes transferred, 0 at the end of the file, -1 on error.
int64_t osReadAt(int fd, void *buffer, int64_t count, int64_t position);
int64_t osWriteAt(int fd, const void *buffer, int64_t count, int64_t position);
// Cuts the file to no bytes.
void osTruncate(int fd);

}  // namespace krn
