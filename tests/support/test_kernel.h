// An in-memory kernel for the unit tests, linked in place of the kernel
// library. It logs every call, can make any call fail, and checks that a
// call gave back everything it took.
//
// A TestKernel serves the thread that created it, so concurrent tests each
// use their own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "filter/krn.h"

namespace tk {

enum class Op {
    FileOpen,
    FileRead,
    FileWrite,
    FileSeek,
    FileClose,
    MemAlloc,
    MemFree,
    PaletteCreate,
    PaletteCreateGray,
    PaletteIsGray,
    BitmapRelease,
    Note,  // a mark that a test's callback leaves in the log
};

const char *opName(Op op);

struct Call {
    Op op = Op::Note;
    int64_t arg0 = 0;  // handle, size or count
    int64_t arg1 = 0;  // byte count, offset, flags
    int64_t arg2 = 0;  // origin, permission
    int64_t result = 0;
    bool failed = false;  // made to fail by an injected fault
    std::string note;
};

class TestKernel {
public:
    TestKernel();
    ~TestKernel();
    TestKernel(const TestKernel &) = delete;
    TestKernel &operator=(const TestKernel &) = delete;

    static TestKernel &current();

    // Files.
    void addFile(const std::string &name, std::vector<uint8_t> bytes);
    bool hasFile(const std::string &name) const;
    const std::vector<uint8_t> &file(const std::string &name) const;
    // Opens a file as a host would for fltInfo, without logging the open.
    FltFileHandle openForHost(const std::string &name);

    // Faults. Counts are 1-based and count calls of that operation only.
    void failCall(Op op, int nth);
    // The nth kernel call of any kind fails (notes not counted).
    void failCallNumber(int nth);
    // Reads stop short at this file offset, as if the file ended there,
    // while the file keeps its length for seeks.
    void shortReadAt(int64_t offset);
    // Writes store nothing at or past this file offset.
    void shortWriteAt(int64_t offset);
    // Allocations larger than this fail.
    void refuseAllocationsAbove(int64_t bytes);

    // The log.
    const std::vector<Call> &calls() const { return log_; }
    int count(Op op) const;
    int totalCalls() const;  // every logged call but notes
    void note(const std::string &label);
    // The log as names: "open", "read", "seek", ..., and notes as written.
    std::vector<std::string> trace() const;
    // The trace from the last call of op on (empty when there is none).
    std::vector<std::string> traceFromLast(Op op) const;
    void clearLog();

    // Every open closed exactly once, every block freed exactly once, no
    // free or close of anything unknown. Empty when balanced, else why not.
    std::string imbalance() const;
    int64_t peakLiveBytes() const { return peakLiveBytes_; }
    int64_t liveBytes() const { return liveBytes_; }

    // A palette made outside the log, for prepared bitmaps in save tests.
    FltPalette makePalette(const std::vector<FltColorEntry> &entries);
    FltPalette makeGreyRamp();

    // Used by the krn* functions.
    FltFileHandle fileOpen(const char *name, int32_t flags, int32_t permission);
    int32_t fileRead(FltFileHandle handle, void *buffer, int32_t count);
    int32_t fileWrite(FltFileHandle handle, const void *buffer, int32_t count);
    int32_t fileSeek(FltFileHandle handle, int32_t offset, int32_t origin);
    void fileClose(FltFileHandle handle);
    void *memAlloc(int32_t size);
    void memFree(void *block);
    FltPalette paletteCreate(const FltColorEntry *entries, int32_t count);
    FltPalette paletteCreateGray(int32_t bits);
    int32_t paletteIsGray(const FltBitmap *bitmap);
    void bitmapRelease(FltBitmap *bitmap);

private:
    struct OpenFile {
        std::string name;
        int64_t position = 0;
        bool writable = false;
        bool closed = false;
    };
    bool shouldFail(Op op);
    Call &logCall(Op op, int64_t a0, int64_t a1, int64_t a2);
    OpenFile *openFile(FltFileHandle handle);

    std::map<std::string, std::vector<uint8_t>> files_;
    std::vector<OpenFile> handles_;
    std::map<void *, int64_t> liveBlocks_;
    std::vector<std::string> problems_;
    std::vector<FltPalette> palettes_;
    std::vector<Call> log_;
    std::map<Op, int> opCounts_;
    int anyCount_ = 0;
    std::map<Op, int> failAt_;
    std::optional<int> failAnyAt_;
    std::optional<int64_t> shortReadAt_;
    std::optional<int64_t> shortWriteAt_;
    std::optional<int64_t> allocationLimit_;
    int64_t liveBytes_ = 0;
    int64_t peakLiveBytes_ = 0;
};

}  // namespace tk
