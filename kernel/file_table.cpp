// Kernel files: a table of open files. Each is read through a few cached
// windows, so that the filter's small reads at alternating places (a 2-byte
// row-length entry, then a packed row, channel after channel) cost a system
// call only when they leave every window. Writes are gathered the same way:
// a save writes two sequences at once (packed rows, and their entries in the
// table), so each open file keeps two runs of pending bytes and a write that
// continues one is appended to it. A run is written out when it is full, when
// a write needs its place, before any read, and at close.
//
// A write reports its bytes as written only once they are sure to reach the
// file: before any byte goes into a run, the file is given disk space up to
// the write's end (a step ahead, so that a save costs one reservation a
// megabyte, not one a row, but never past the process's file-size limit,
// which a reservation would break though the file itself fits). A full disk,
// a quota or a file-size limit thus fails the write that meets it, never a
// later write-out that no caller could hear of. The file's own end is kept
// apart from the space reserved past it: reads stop there, and close cuts
// the file back to it. Only ordinary files have disk space; devices and
// pipes take every write straight through, and report it done only once
// they took its bytes. A stream (a pipe) has no positions at all: it
// refuses every seek away from where it stands, so that no write is ever
// reported done at a place where its bytes did not land.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "filter/krn.h"
#include "kernel/memory_files.h"
#include "kernel/os_file.h"
#include "kernel/read_ahead.h"

namespace {

constexpr int kMaxOpenFiles = 4096;
constexpr int64_t kWindowSize = 64 * 1024;
constexpr int kWindowsPerFile = 8;
constexpr int64_t kLargestPosition = INT32_MAX;
constexpr int64_t kReserveStep = 1024 * 1024;

struct ReadWindow {
    int64_t start = 0;
    int64_t length = -1;  // -1: holds nothing
    uint64_t lastUse = 0;
    int inOrder = 0;  // how many whole windows before this one were read one after another
    std::unique_ptr<uint8_t[]> bytes;
};

constexpr int64_t kRunCapacity = 256 * 1024;
constexpr int kRunsPerFile = 2;

// Pending bytes for [start, start + length) of the file.
struct WriteRun {
    int64_t start = 0;
    int64_t length = 0;
    uint64_t lastUse = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

struct OpenFile {
    int fd = -1;
    bool writable = false;  // writes are held back, so a read-only file refuses them at once
    // Appending (every write lands at the system's end of the file), or not
    // an ordinary file: no runs, no reservation, every write goes straight out.
    bool writesThrough = false;
    bool positioned = true;      // false for a stream, which takes bytes only where it stands
    bool regular = false;        // an ordinary file, whose bytes can be read ahead
    int64_t largestLength = 0;   // the file-size limit, which no reservation passes
    int64_t position = 0;
    int64_t end = 0;            // the file's length as callers see it
    int64_t reservedEnd = 0;    // disk space is had for every byte before this
    bool reservedPastEnd = false;  // space was asked for past `end`, so the system's length may exceed it
    uint64_t clock = 0;
    ReadWindow windows[kWindowsPerFile];
    WriteRun runs[kRunsPerFile];
    // Made once a file is read window after window; only a file opened for
    // reading alone, which nothing in this table changes under it.
    std::unique_ptr<krn::ReadAhead> ahead;
    // A file in memory (krnMemoryFileAdd): read straight from its bytes,
    // [0, end), with no descriptor, windows or writes.
    bool inMemory = false;
    const uint8_t *memory = nullptr;
};

std::mutex tableLock;
OpenFile *table[kMaxOpenFiles];

OpenFile *fileOf(FltFileHandle handle) {
    if (handle < 0 || handle >= kMaxOpenFiles) return nullptr;
    return table[handle];
}

ReadWindow *windowHolding(OpenFile &f, int64_t position) {
    for (ReadWindow &w : f.windows) {
        if (w.length > 0 && position >= w.start && position < w.start + w.length) return &w;
    }
    return nullptr;
}

ReadWindow &leastRecentlyUsed(OpenFile &f) {
    ReadWindow *oldest = &f.windows[0];
    for (ReadWindow &w : f.windows) {
        if (w.length < 0) return w;
        if (w.lastUse < oldest->lastUse) oldest = &w;
    }
    return *oldest;
}

// Reserved space past the file's end reads as zeros from the system, so
// reads stop at the end this table keeps once any was reserved.
int64_t readableFrom(const OpenFile &f, int64_t position, int64_t count) {
    if (!f.reservedPastEnd) return count;
    return std::max<int64_t>(0, std::min(count, f.end - position));
}

// How many whole windows were read one after another up to position: a
// reader going through the file in order wants the windows after it next.
int windowsInOrderBefore(const OpenFile &f, int64_t position) {
    for (const ReadWindow &w : f.windows)
        if (w.length == kWindowSize && w.start + w.length == position) return w.inOrder + 1;
    return 0;
}

// Windows are asked for a few at a time, the next few once fewer than two
// are asked for ahead of the one just loaded: always one ahead at least,
// and few wake-ups of the reading thread. A load reads several runs of a file (a
// channel's rows each), and the windows asked for past a run's end are
// read for nothing: no more are asked for than the run has had so far, so
// that a short run, in a small file, is not read twice.
constexpr int kWindowsAhead = 4;

void readAheadOf(OpenFile &f, int64_t position, int inOrder) {
    if (f.writable || !f.regular || inOrder == 0) return;
    if (!f.ahead) f.ahead.reset(new (std::nothrow) krn::ReadAhead(f.fd, kWindowSize));
    if (f.ahead && !f.ahead->holds(position + kWindowSize))
        f.ahead->request(position, std::min(inOrder, kWindowsAhead));
}

// Loads a window at position; false at the end of the file or on an error.
ReadWindow *loadWindow(OpenFile &f, int64_t position) {
    const int inOrder = windowsInOrderBefore(f, position);
    ReadWindow &w = leastRecentlyUsed(f);
    if (!w.bytes) w.bytes.reset(new (std::nothrow) uint8_t[kWindowSize]);
    if (!w.bytes) return nullptr;
    const int64_t ahead = f.ahead ? f.ahead->take(position, w.bytes) : -1;
    const int64_t read = ahead > 0 ? ahead : krn::osReadAt(f.fd, w.bytes.get(), kWindowSize, position);
    const int64_t n = std::min(read, readableFrom(f, position, kWindowSize));
    if (n <= 0) {
        w.length = -1;
        return nullptr;
    }
    w.start = position;
    w.length = n;
    w.inOrder = inOrder;
    if (n == kWindowSize) readAheadOf(f, position + kWindowSize, inOrder);
    return &w;
}

void forgetWindows(OpenFile &f) {
    for (ReadWindow &w : f.windows) w.length = -1;
}

bool writeOut(OpenFile &f, WriteRun &run) {
    if (run.length == 0) return true;
    const int64_t n = krn::osWriteAt(f.fd, run.bytes.get(), run.length, run.start);
    const bool ok = n == run.length;
    run.length = 0;
    return ok;
}

bool writeOutAll(OpenFile &f) {
    bool ok = true;
    for (WriteRun &run : f.runs) ok = writeOut(f, run) && ok;
    return ok;
}

bool overlaps(const WriteRun &run, int64_t start, int64_t count) {
    return run.length > 0 && start < run.start + run.length && run.start < start + count;
}

// A run that ends where this write begins and has room for it, if any.
WriteRun *runContinuedBy(OpenFile &f, int64_t position, int64_t count) {
    for (WriteRun &run : f.runs)
        if (run.length > 0 && run.start + run.length == position && run.length + count <= kRunCapacity) return &run;
    return nullptr;
}

// Writes out every pending run but keep that the bytes [start, start +
// count) overlap, so that pending older bytes never land over newer ones.
bool writeOutOverlapping(OpenFile &f, const WriteRun *keep, int64_t start, int64_t count) {
    bool ok = true;
    for (WriteRun &run : f.runs)
        if (&run != keep && overlaps(run, start, count)) ok = writeOut(f, run) && ok;
    return ok;
}

// An empty run, freeing the least recently used one if none is.
WriteRun *freeRun(OpenFile &f, bool &ok) {
    WriteRun *chosen = &f.runs[0];
    for (WriteRun &run : f.runs) {
        if (run.length == 0) {
            chosen = &run;
            break;
        }
        if (run.lastUse < chosen->lastUse) chosen = &run;
    }
    ok = writeOut(f, *chosen) && ok;
    if (!chosen->bytes) chosen->bytes.reset(new (std::nothrow) uint8_t[kRunCapacity]);
    return chosen->bytes ? chosen : nullptr;
}

// Makes sure the disk has room for the file up to writeEnd: a step ahead
// where it can, or exactly to writeEnd where only that fits (a file-size
// limit or a nearly full disk).
bool reserveUpTo(OpenFile &f, int64_t writeEnd) {
    if (writeEnd <= f.reservedEnd) return true;
    f.reservedPastEnd = true;
    const int64_t ahead = std::min({std::max(writeEnd, f.reservedEnd + kReserveStep), kLargestPosition + 1,
                                    std::max(writeEnd, f.largestLength)});
    if (krn::osReserve(f.fd, f.reservedEnd, ahead)) {
        f.reservedEnd = ahead;
        return true;
    }
    if (ahead == writeEnd || !krn::osReserve(f.fd, f.reservedEnd, writeEnd)) return false;
    f.reservedEnd = writeEnd;
    return true;
}

// Returns the bytes taken: all, or 0 when they, or pending bytes that had to
// go out first, could not be written.
int64_t gatherWrite(OpenFile &f, const uint8_t *bytes, int64_t count) {
    WriteRun *run = count < kRunCapacity ? runContinuedBy(f, f.position, count) : nullptr;
    if (!writeOutOverlapping(f, run, f.position, count)) return 0;
    if (count >= kRunCapacity) return krn::osWriteAt(f.fd, bytes, count, f.position) == count ? count : 0;
    if (run == nullptr) {
        bool ok = true;
        run = freeRun(f, ok);
        if (run == nullptr || !ok) return 0;
        run->start = f.position;
    }
    std::memcpy(run->bytes.get() + run->length, bytes, static_cast<size_t>(count));
    run->length += count;
    run->lastUse = ++f.clock;
    return count;
}

int64_t readThroughWindows(OpenFile &f, uint8_t *out, int64_t wanted) {
    const int64_t count = readableFrom(f, f.position, wanted);
    int64_t done = 0;
    while (done < count) {
        const int64_t at = f.position + done;
        ReadWindow *w = windowHolding(f, at);
        if (w == nullptr && count - done >= kWindowSize) {
            // Large reads bypass the windows rather than pass through them.
            const int64_t n = krn::osReadAt(f.fd, out + done, count - done, at);
            if (n > 0) done += n;
            break;
        }
        if (w == nullptr) w = loadWindow(f, at);
        if (w == nullptr) break;
        w->lastUse = ++f.clock;
        const int64_t offset = at - w->start;
        const int64_t take = std::min(count - done, w->length - offset);
        std::memcpy(out + done, w->bytes.get() + offset, static_cast<size_t>(take));
        done += take;
        if (w->length < kWindowSize && offset + take == w->length) break;  // end of file
    }
    return done;
}

// The bytes of a file in memory from its position on, as far as its end.
int64_t readFromMemory(OpenFile &f, uint8_t *out, int64_t wanted) {
    const int64_t n = std::max<int64_t>(0, std::min(wanted, f.end - f.position));
    if (n > 0) std::memcpy(out, f.memory + f.position, static_cast<size_t>(n));
    return n;
}

// Whether the name is one of the kernel's memory files, which f then reads.
bool inMemory(OpenFile &f, const char *fileName) {
    krn::MemorySpan span;
    if (!krn::kernelMemoryNames().find(fileName, span)) return false;
    f.inMemory = true;
    f.memory = span.bytes;
    f.end = span.length;
    return true;
}

FltFileHandle tableHandleOf(OpenFile *f) {
    std::lock_guard<std::mutex> lock(tableLock);
    for (int handle = 0; handle < kMaxOpenFiles; ++handle) {
        if (table[handle] == nullptr) {
            table[handle] = f;
            return handle;
        }
    }
    return -1;
}

}  // namespace

extern "C" {

FltFileHandle FLT_CALL krnFileOpen(const char *fileName, int32_t flags, int32_t permission) {
    if (fileName == nullptr) return -1;
    auto *f = new (std::nothrow) OpenFile;
    if (f == nullptr) return -1;
    f->writable = (flags & 3) == KRN_O_WRONLY || (flags & 3) == KRN_O_RDWR;
    if (inMemory(*f, fileName)) {  // read only: a write is refused at the open
        const FltFileHandle handle = f->writable ? -1 : tableHandleOf(f);
        if (handle < 0) delete f;
        return handle;
    }
    f->fd = krn::osOpen(fileName, flags, permission);
    if (f->fd >= 0) {
        f->end = f->reservedEnd = krn::osSize(f->fd);
        f->regular = krn::osIsRegularFile(f->fd);
        f->writesThrough = (flags & KRN_O_APPEND) != 0 || !f->regular;
        f->positioned = krn::osHasPositions(f->fd);
        f->largestLength = krn::osLargestFileLength();
    }
    if (f->fd < 0 || f->end < 0) {
        if (f->fd >= 0) krn::osClose(f->fd);
        delete f;
        return -1;
    }
    const FltFileHandle handle = tableHandleOf(f);
    if (handle < 0) {
        krn::osClose(f->fd);
        delete f;
    }
    return handle;
}

int32_t FLT_CALL krnFileRead(FltFileHandle file, void *buffer, int32_t count) {
    OpenFile *f = fileOf(file);
    if (f == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return 0;
    if (!writeOutAll(*f)) return 0;
    const int64_t n = f->inMemory ? readFromMemory(*f, static_cast<uint8_t *>(buffer), count)
                                           : readThroughWindows(*f, static_cast<uint8_t *>(buffer), count);
    f->position += n;
    return static_cast<int32_t>(n);
}

int32_t FLT_CALL krnFileWrite(FltFileHandle file, const void *buffer, int32_t count) {
    OpenFile *f = fileOf(file);
    if (f == nullptr || !f->writable || count <= 0 || buffer == nullptr) return 0;
    if (f->position + count > kLargestPosition + 1) return 0;
    forgetWindows(*f);
    int64_t n = 0;
    if (f->writesThrough) {
        n = krn::osWriteAt(f->fd, buffer, count, f->position) == count ? count : 0;
    } else if (reserveUpTo(*f, f->position + count)) {
        n = gatherWrite(*f, static_cast<const uint8_t *>(buffer), count);
    }
    f->position += n;
    if (n > 0) f->end = std::max(f->end, f->position);
    return static_cast<int32_t>(n);
}

int32_t FLT_CALL krnFileSeek(FltFileHandle file, int32_t offset, int32_t origin) {
    OpenFile *f = fileOf(file);
    if (f == nullptr) return -1;
    int64_t target = 0;
    if (origin == KRN_SEEK_SET)
        target = offset;
    else if (origin == KRN_SEEK_CUR)
        target = f->position + offset;
    else
        return -1;
    if (target < 0 || target > kLargestPosition) return -1;
    if (!f->positioned && target != f->position) return -1;
    f->position = target;
    return static_cast<int32_t>(target);
}

void FLT_CALL krnFileClose(FltFileHandle file) {
    OpenFile *f = nullptr;
    {
        std::lock_guard<std::mutex> lock(tableLock);
        f = fileOf(file);
        if (f == nullptr) return;
        table[file] = nullptr;
    }
    if (f->inMemory) {  // nothing was written, no descriptor opened
        delete f;
        return;
    }
    // With the space reserved, a write-out fails only on a device error;
    // then no length of the file can be trusted.
    if (!writeOutAll(*f))
        krn::osTruncate(f->fd, 0);
    else if (f->reservedPastEnd)
        krn::osTruncate(f->fd, f->end);
    f->ahead.reset();  // its thread reads the descriptor until it is gone
    krn::osClose(f->fd);
    delete f;
}

}  // extern "C"
