#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>

#include "kernel/os_file.h"

namespace krn {

// The open flags and permissions are the C runtime's own values here.
// Writes seek, then write: a file open for writing has one caller at a
// time. Reads are positioned calls, since a file's reading ahead reads it
// on a thread of its own while its caller reads too.
int osOpen(const char *name, int32_t flags, int32_t permission) {
    return ::_open(name, flags | _O_NOINHERIT, permission);
}

void osClose(int fd) {
    ::_close(fd);
}

int64_t osSize(int fd) {
    return ::_filelengthi64(fd);
}

bool osIsRegularFile(int fd) {
    struct _stat64 st {};
    return ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

// Pipes and consoles take their bytes where they stand; the C runtime
// positions only disk files reliably.
bool osHasPositions(int fd) {
    return osIsRegularFile(fd);
}

// Windows sets no file-size limit on a process.
int64_t osLargestFileLength() {
    return INT64_MAX;
}

// The C runtime lengthens a file by writing zeros, which takes the disk
// space there and then.
bool osReserve(int fd, int64_t, int64_t to) {
    return ::_chsize_s(fd, to) == 0;
}

void osTruncate(int fd, int64_t length) {
    ::_chsize_s(fd, length);
}

// The position goes with each call (an OVERLAPPED offset on a handle that
// is not overlapped), so two threads reading one file never move each
// other's reads. Files are opened in binary mode, which the C runtime reads
// as the system does.
int64_t osReadAt(int fd, void *buffer, int64_t count, int64_t position) {
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE || position < 0) return -1;
    int64_t done = 0;
    while (done < count) {
        const int64_t rest = count - done;
        const DWORD chunk = rest > (1 << 30) ? (1u << 30) : static_cast<DWORD>(rest);
        const auto at = static_cast<uint64_t>(position + done);
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!::ReadFile(file, static_cast<char *>(buffer) + done, chunk, &n, &where)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t osWriteAt(int fd, const void *buffer, int64_t count, int64_t position) {
    // A pipe has no positions: its bytes go where the stream stands.
    if (osIsRegularFile(fd) && ::_lseeki64(fd, position, SEEK_SET) < 0) return -1;
    int64_t done = 0;
    while (done < count) {
        const int64_t rest = count - done;
        const unsigned chunk = rest > (1 << 30) ? (1u << 30) : static_cast<unsigned>(rest);
        const int n = ::_write(fd, static_cast<const char *>(buffer) + done, chunk);
        if (n <= 0) return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

}  // namespace krn
