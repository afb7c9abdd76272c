/*
 * Carries the kernel's file calls to POSIX descriptors. Opening translates the KRN flags and
 * permission bits into the system's own; the other calls work on the bare descriptor, and nothing
 * is remembered here between them. Reads and writes bring their own position and leave the
 * descriptor's offset alone, except that a stream takes bytes where it stands.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "filter/krn.h"
#include "kernel/os_file.h"

namespace krn {

namespace {

int posixOpenFlags(int32_t flags) {
    int result = 0;
    // The access mode is a two-bit number, not separate flags, so it is compared as a whole; the
    // unused value 3 opens for reading only.
    switch (flags & 3) {
    case KRN_O_WRONLY: result = O_WRONLY; break;
    case KRN_O_RDWR: result = O_RDWR; break;
    default: result = O_RDONLY; break;
    }
    if (flags & KRN_O_APPEND) result |= O_APPEND;
    if (flags & KRN_O_CREAT) result |= O_CREAT;
    if (flags & KRN_O_TRUNC) result |= O_TRUNC;
    if (flags & KRN_O_EXCL) result |= O_EXCL;
    // Binary and text mode are the same thing here.
    return result | O_CLOEXEC;
}

// The C runtime's write permission means a file that may be written; read
// access is always granted. The process umask applies as usual.
mode_t posixMode(int32_t permission) {
    return (permission & KRN_S_IWRITE) ? 0666 : 0444;
}

}  // namespace

int osOpen(const char *name, int32_t flags, int32_t permission) {
    return ::open(name, posixOpenFlags(flags), posixMode(permission));
}

void osClose(int fd) {
    ::close(fd);
}

int64_t osSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool osHasPositions(int fd) {
    return ::lseek(fd, 0, SEEK_CUR) >= 0;
}

bool osIsRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int64_t osLargestFileLength() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
    return limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(limit.rlim_cur);
}

bool osReserve(int fd, int64_t from, int64_t to) {
    int error = 0;
    do {
        // posix_fallocate returns its error rather than setting errno, and takes a length, not an
        // end: from 100 to 300 asks for 200 bytes.
        error = ::posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(to - from));
    } while (error == EINTR);
    return error == 0;
}

void osTruncate(int fd, int64_t length) {
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        // Nothing more can be done for a file that can be neither written nor cut.
    }
}

int64_t osReadAt(int fd, void *buffer, int64_t count, int64_t position) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, static_cast<char *>(buffer) + done, static_cast<size_t>(count - done),
                                  static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        // An error after some bytes yields a short count; -1 means that nothing was read.
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t osWriteAt(int fd, const void *buffer, int64_t count, int64_t position) {
    int64_t done = 0;
    while (done < count) {
        const char *from = static_cast<const char *>(buffer) + done;
        const auto rest = static_cast<size_t>(count - done);
        ssize_t n = ::pwrite(fd, from, rest, static_cast<off_t>(position + done));
        // pwrite fails on a stream before taking any bytes, so the same bytes can go to write. The
        // EINTR test below then covers whichever call ran last.
        if (n < 0 && errno == ESPIPE) n = ::write(fd, from, rest);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

}  // namespace krn
