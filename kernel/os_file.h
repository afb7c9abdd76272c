// The operating system's files, as the kernel's file table uses them:
// positioned reads and writes on a descriptor.
#pragma once

#include <cstdint>

namespace krn {

// Opens with the C runtime's open flags and permission bits; -1 on failure.
int osOpen(const char *name, int32_t flags, int32_t permission);
void osClose(int fd);
// Both return the bytes transferred, 0 at the end of the file, -1 on error.
// Reads of one descriptor may run on two threads at once (a file's reading
// ahead): each read goes to its own position whatever the other does.
// A write to a descriptor that has no positions (a pipe) goes where the
// stream stands.
int64_t osReadAt(int fd, void *buffer, int64_t count, int64_t position);
int64_t osWriteAt(int fd, const void *buffer, int64_t count, int64_t position);
// False for a stream (a pipe, a socket, a terminal): its bytes go where it
// stands, so a write can land nowhere else.
bool osHasPositions(int fd);
// True for an ordinary file on a disk, the only kind that disk space can be
// reserved for; devices, pipes and sockets are written straight through.
bool osIsRegularFile(int fd);
// The largest length this process may give a file (the file-size limit),
// so that a reservation never reaches past what the process may write.
int64_t osLargestFileLength();
// The file's length in bytes; -1 when it cannot be had.
int64_t osSize(int fd);
// Gives the file disk space for [from, to), lengthening it to at least `to`
// bytes, so that later writes there cannot fail for want of space or a
// file-size limit; false when the space cannot be had.
bool osReserve(int fd, int64_t from, int64_t to);
// Cuts or lengthens the file to `length` bytes.
void osTruncate(int fd, int64_t length);

}  // namespace krn
