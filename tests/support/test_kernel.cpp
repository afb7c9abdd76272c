/*
 * Stands in for the kernel with files, memory blocks and palettes held by a TestKernel. The krn
 * functions at the end forward to the one created on the calling thread, so it must exist before
 * the code under test runs. An operation first logs its call, then asks shouldFail() whether a
 * fault is due, and then does its work and records the result. Misuse is collected as text, and
 * imbalance() combines it with the logged opens and closes and the blocks still live.
 */
#include "tests/support/test_kernel.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// What a FltPalette points to here. Entries that are not filled in stay zero.
struct FltPaletteObject {
    int32_t count = 0;
    FltColorEntry entries[256] = {};
};

namespace tk {

namespace {

thread_local TestKernel *currentKernel = nullptr;

}  // namespace

const char *opName(Op op) {
    switch (op) {
    case Op::FileOpen: return "open";
    case Op::FileRead: return "read";
    case Op::FileWrite: return "write";
    case Op::FileSeek: return "seek";
    case Op::FileClose: return "close";
    case Op::MemAlloc: return "alloc";
    case Op::MemFree: return "free";
    case Op::PaletteCreate: return "paletteCreate";
    case Op::PaletteCreateGray: return "paletteCreateGray";
    case Op::PaletteIsGray: return "paletteIsGray";
    case Op::BitmapRelease: return "bitmapRelease";
    case Op::Note: return "note";
    }
    return "?";
}

TestKernel::TestKernel() {
    // Throwing before the assignment leaves the kernel already on this thread as the current one,
    // since a constructor that throws runs no destructor.
    if (currentKernel != nullptr) throw std::logic_error("one TestKernel a thread at a time");
    currentKernel = this;
}

// Frees what the code under test left behind, so imbalance() has to be asked before this. Palette
// pointers handed out earlier end here too.
TestKernel::~TestKernel() {
    for (auto &block : liveBlocks_) std::free(block.first);
    for (FltPalette p : palettes_) delete p;
    currentKernel = nullptr;
}

TestKernel &TestKernel::current() {
    if (currentKernel == nullptr) throw std::logic_error("no TestKernel on this thread");
    return *currentKernel;
}

void TestKernel::addFile(const std::string &name, std::vector<uint8_t> bytes) {
    files_[name] = std::move(bytes);
}

bool TestKernel::hasFile(const std::string &name) const {
    return files_.count(name) != 0;
}

// Throws std::out_of_range when there is no such file.
const std::vector<uint8_t> &TestKernel::file(const std::string &name) const {
    return files_.at(name);
}

// The handle is read-only and shares the table with logged opens. Since the open is not in the
// log, a logged close of this handle would make imbalance() report more closes than opens.
FltFileHandle TestKernel::openForHost(const std::string &name) {
    if (!hasFile(name)) return -1;
    handles_.push_back(OpenFile{name, 0, false, false});
    return static_cast<FltFileHandle>(handles_.size() - 1);
}

// One fault is kept per operation, and a later call replaces it. Counting runs from construction
// or the last clearLog(), not from here: after two reads, failCall(Op::FileRead, 3) makes the next
// read fail.
void TestKernel::failCall(Op op, int nth) { failAt_[op] = nth; }
void TestKernel::failCallNumber(int nth) { failAnyAt_ = nth; }
void TestKernel::shortReadAt(int64_t offset) { shortReadAt_ = offset; }
void TestKernel::shortWriteAt(int64_t offset) { shortWriteAt_ = offset; }
void TestKernel::refuseAllocationsAbove(int64_t bytes) { allocationLimit_ = bytes; }

int TestKernel::count(Op op) const {
    int n = 0;
    for (const Call &c : log_) n += c.op == op ? 1 : 0;
    return n;
}

// Equals the running count that failCallNumber() is compared with, so a test can take the total of
// a clean run and then fail each call from 1 to that number in turn.
int TestKernel::totalCalls() const {
    int n = 0;
    for (const Call &c : log_) n += c.op != Op::Note ? 1 : 0;
    return n;
}

void TestKernel::note(const std::string &label) {
    Call c;
    c.op = Op::Note;
    c.note = label;
    log_.push_back(c);
}

std::vector<std::string> TestKernel::trace() const {
    std::vector<std::string> names;
    for (const Call &c : log_) names.push_back(c.op == Op::Note ? c.note : opName(c.op));
    return names;
}

std::vector<std::string> TestKernel::traceFromLast(Op op) const {
    std::vector<std::string> all = trace();
    // trace() has one name per log entry, so an index into the log fits both. For open, read,
    // seek, read, close, the last read is at 3 and the result is read, close.
    for (size_t i = log_.size(); i-- > 0;) {
        if (log_[i].op == op) return std::vector<std::string>(all.begin() + static_cast<long>(i), all.end());
    }
    return {};
}

// Call counts restart with the log, but armed faults, files, open handles, live blocks and noted
// problems stay. Clearing between an open and its close leaves imbalance() with a close that has
// no open.
void TestKernel::clearLog() {
    log_.clear();
    opCounts_.clear();
    anyCount_ = 0;
}

std::string TestKernel::imbalance() const {
    std::string why;
    for (const std::string &p : problems_) why += p + "; ";
    int opened = 0, closed = 0;
    for (const Call &c : log_) {
        // A failed open has result -1 and needs no close, so it is left out.
        if (c.op == Op::FileOpen && c.result >= 0) ++opened;
        if (c.op == Op::FileClose) ++closed;
    }
    if (opened != closed)
        why += std::to_string(opened) + " opens but " + std::to_string(closed) + " closes; ";
    if (!liveBlocks_.empty()) why += std::to_string(liveBlocks_.size()) + " blocks not freed; ";
    return why;
}

// Adds nothing to the log; paletteCreate() logs its own call and then comes here. The kernel keeps
// ownership, and entries past the 256th are not stored.
FltPalette TestKernel::makePalette(const std::vector<FltColorEntry> &entries) {
    auto *p = new FltPaletteObject;
    p->count = static_cast<int32_t>(entries.size());
    for (size_t i = 0; i < entries.size() && i < 256; ++i) p->entries[i] = entries[i];
    palettes_.push_back(p);
    return p;
}

FltPalette TestKernel::makeGreyRamp() {
    std::vector<FltColorEntry> ramp(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        ramp[static_cast<size_t>(i)] = FltColorEntry{v, v, v, 0};
    }
    return makePalette(ramp);
}

// Must run exactly once for each logged operation, or the counts drift from the log. Both counters
// advance before either is compared, so a fault on one operation does not upset the overall
// number.
bool TestKernel::shouldFail(Op op) {
    const int nth = ++opCounts_[op];
    const int any = ++anyCount_;
    auto it = failAt_.find(op);
    if (it != failAt_.end() && it->second == nth) return true;
    return failAnyAt_ && *failAnyAt_ == any;
}

// The reference points into log_ and is good only until the next entry is added, so callers finish
// with it before anything else is logged.
Call &TestKernel::logCall(Op op, int64_t a0, int64_t a1, int64_t a2) {
    Call c;
    c.op = op;
    c.arg0 = a0;
    c.arg1 = a1;
    c.arg2 = a2;
    log_.push_back(c);
    return log_.back();
}

// Closed handles keep their slot, so a number is not reused and a late use is noticed. The pointer
// holds until another open grows the table.
TestKernel::OpenFile *TestKernel::openFile(FltFileHandle handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return nullptr;
    OpenFile &f = handles_[static_cast<size_t>(handle)];
    return f.closed ? nullptr : &f;
}

FltFileHandle TestKernel::fileOpen(const char *name, int32_t flags, int32_t permission) {
    Call &c = logCall(Op::FileOpen, 0, flags, permission);
    c.note = name != nullptr ? name : "(null)";
    const bool fail = shouldFail(Op::FileOpen);
    c.failed = fail;
    // Set ahead of the early returns, so that each refused open is logged as -1, whether by a
    // fault, a null name or a missing file.
    c.result = -1;
    if (fail || name == nullptr) return -1;
    const bool create = (flags & KRN_O_CREAT) != 0;
    const bool truncate = (flags & KRN_O_TRUNC) != 0;
    if (!hasFile(name) && !create) return -1;
    // Indexing creates the entry for a new file. Truncation depends on the flag alone, whatever
    // the access mode.
    if (!hasFile(name) || truncate) files_[name].clear();
    const bool writable = (flags & 3) != KRN_O_RDONLY;
    handles_.push_back(OpenFile{name, 0, writable, false});
    c.result = static_cast<int64_t>(handles_.size() - 1);
    return static_cast<FltFileHandle>(c.result);
}

int32_t TestKernel::fileRead(FltFileHandle handle, void *buffer, int32_t count) {
    Call &c = logCall(Op::FileRead, handle, count, 0);
    const bool fail = shouldFail(Op::FileRead);
    c.failed = fail;
    OpenFile *f = openFile(handle);
    if (f == nullptr) problems_.push_back("read on a handle that is not open");
    // The comma expression logs a result of 0 and returns 0. A bad handle has been noted as a
    // problem by then, even if a fault was due as well.
    if (fail || f == nullptr || count <= 0) return c.result = 0, 0;
    const std::vector<uint8_t> &bytes = files_[f->name];
    int64_t end = static_cast<int64_t>(bytes.size());
    // With 100 bytes, a short read set at 40 and the position at 30, a read of 20 returns 10 and
    // the next returns 0. After a seek to 50, n is -10 and is raised to 0.
    if (shortReadAt_ && *shortReadAt_ < end) end = *shortReadAt_;
    int64_t n = end - f->position;
    if (n > count) n = count;
    if (n < 0) n = 0;
    if (n > 0) std::memcpy(buffer, bytes.data() + f->position, static_cast<size_t>(n));
    f->position += n;
    c.result = n;
    return static_cast<int32_t>(n);
}

int32_t TestKernel::fileWrite(FltFileHandle handle, const void *buffer, int32_t count) {
    Call &c = logCall(Op::FileWrite, handle, count, 0);
    const bool fail = shouldFail(Op::FileWrite);
    c.failed = fail;
    OpenFile *f = openFile(handle);
    if (f == nullptr) problems_.push_back("write on a handle that is not open");
    // A write on a read-only handle stores nothing and returns 0, but is not noted as a problem.
    if (fail || f == nullptr || count <= 0 || !f->writable) return c.result = 0, 0;
    int64_t n = count;
    // With the limit at 100 and the position at 90, a write of 20 stores 10 bytes, and later ones
    // at position 100 store none.
    if (shortWriteAt_) n = std::max<int64_t>(0, std::min<int64_t>(n, *shortWriteAt_ - f->position));
    std::vector<uint8_t> &bytes = files_[f->name];
    if (n > 0) {
        // Grows the file but does not shrink it. Writing 5 bytes at position 15 of a 10-byte file
        // makes it 20 long, with zeros in bytes 10 to 14.
        if (static_cast<int64_t>(bytes.size()) < f->position + n) bytes.resize(static_cast<size_t>(f->position + n));
        std::memcpy(bytes.data() + f->position, buffer, static_cast<size_t>(n));
    }
    f->position += n;
    c.result = n;
    return static_cast<int32_t>(n);
}

int32_t TestKernel::fileSeek(FltFileHandle handle, int32_t offset, int32_t origin) {
    Call &c = logCall(Op::FileSeek, handle, offset, origin);
    const bool fail = shouldFail(Op::FileSeek);
    c.failed = fail;
    c.result = -1;
    OpenFile *f = openFile(handle);
    if (f == nullptr) problems_.push_back("seek on a handle that is not open");
    if (fail || f == nullptr) return -1;
    int64_t target = 0;
    if (origin == KRN_SEEK_SET)
        target = offset;
    else if (origin == KRN_SEEK_CUR)
        target = f->position + offset;
    else
        return -1;
    // The sum is made in 64 bits, so it cannot wrap before this check, and the limit keeps the
    // returned position within int32_t. Going past the end of the file is allowed. A refused seek
    // leaves the position where it was.
    if (target < 0 || target > INT32_MAX) return -1;
    f->position = target;
    c.result = target;
    return static_cast<int32_t>(target);
}

void TestKernel::fileClose(FltFileHandle handle) {
    logCall(Op::FileClose, handle, 0, 0);
    // A close does its work regardless of the answer; the call is there to keep the counts in step
    // with the log. memFree() and bitmapRelease() do the same.
    shouldFail(Op::FileClose);
    OpenFile *f = openFile(handle);
    if (f == nullptr) {
        problems_.push_back("close of a handle that is not open");
        return;
    }
    f->closed = true;
}

void *TestKernel::memAlloc(int32_t size) {
    Call &c = logCall(Op::MemAlloc, size, 0, 0);
    const bool fail = shouldFail(Op::MemAlloc);
    c.failed = fail;
    // The limit applies to each request, not to the sum, and a size equal to it passes. A refusal
    // by the limit leaves the logged failed flag false, as that marks injected faults.
    if (fail || size < 0 || (allocationLimit_ && size > *allocationLimit_)) return nullptr;
    // Filled with a pattern so that a test sees any byte the module hands
    // out without having written it.
    void *block = std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
    if (block == nullptr) return nullptr;
    std::memset(block, 0xA5, size == 0 ? 1 : static_cast<size_t>(size));
    // A request for 0 bytes also gets a block of its own that must be freed, though it adds
    // nothing to liveBytes_.
    liveBlocks_[block] = size;
    liveBytes_ += size;
    if (liveBytes_ > peakLiveBytes_) peakLiveBytes_ = liveBytes_;
    c.result = 1;
    return block;
}

void TestKernel::memFree(void *block) {
    logCall(Op::MemFree, 0, 0, 0);
    shouldFail(Op::MemFree);
    auto it = liveBlocks_.find(block);
    // An unknown, null or already freed block is noted and not passed to std::free, so a double
    // free shows up in imbalance() and the test can go on.
    if (it == liveBlocks_.end()) {
        problems_.push_back(block == nullptr ? "free of a null block" : "free of a block that is not live");
        return;
    }
    liveBytes_ -= it->second;
    std::free(block);
    liveBlocks_.erase(it);
}

FltPalette TestKernel::paletteCreate(const FltColorEntry *entries, int32_t count) {
    Call &c = logCall(Op::PaletteCreate, count, 0, 0);
    if (shouldFail(Op::PaletteCreate)) return c.failed = true, nullptr;
    // entries must point to at least count entries, and count must not be negative.
    std::vector<FltColorEntry> copy(entries, entries + count);
    return makePalette(copy);
}

// bits goes to the log but does not affect the palette, which is the 256-step ramp.
FltPalette TestKernel::paletteCreateGray(int32_t bits) {
    Call &c = logCall(Op::PaletteCreateGray, bits, 0, 0);
    if (shouldFail(Op::PaletteCreateGray)) return c.failed = true, nullptr;
    return makeGreyRamp();
}

int32_t TestKernel::paletteIsGray(const FltBitmap *bitmap) {
    Call &c = logCall(Op::PaletteIsGray, 0, 0, 0);
    if (shouldFail(Op::PaletteIsGray)) return c.failed = true, 0;
    const FltPaletteObject *p = bitmap != nullptr ? bitmap->palette : nullptr;
    if (p == nullptr || p->count != 256) return 0;
    for (int i = 0; i < 256; ++i) {
        const FltColorEntry &e = p->entries[i];
        // Each entry must equal its own index in all three colours, so a ramp from white to black
        // is not grey by this test. The fourth field is ignored.
        if (e.red != i || e.green != i || e.blue != i) return 0;
    }
    c.result = 1;
    return 1;
}

void TestKernel::bitmapRelease(FltBitmap *) {
    logCall(Op::BitmapRelease, 0, 0, 0);
    shouldFail(Op::BitmapRelease);
}

}  // namespace tk

extern "C" {

// The forwarding functions throw std::logic_error through current() when the calling thread has no
// TestKernel.
FltFileHandle FLT_CALL krnFileOpen(const char *n, int32_t f, int32_t p) { return tk::TestKernel::current().fileOpen(n, f, p); }
int32_t FLT_CALL krnFileRead(FltFileHandle h, void *b, int32_t c) { return tk::TestKernel::current().fileRead(h, b, c); }
int32_t FLT_CALL krnFileWrite(FltFileHandle h, const void *b, int32_t c) { return tk::TestKernel::current().fileWrite(h, b, c); }
int32_t FLT_CALL krnFileSeek(FltFileHandle h, int32_t o, int32_t r) { return tk::TestKernel::current().fileSeek(h, o, r); }
void FLT_CALL krnFileClose(FltFileHandle h) { tk::TestKernel::current().fileClose(h); }
void *FLT_CALL krnMemAlloc(int32_t s) { return tk::TestKernel::current().memAlloc(s); }
void FLT_CALL krnMemFree(void *b) { tk::TestKernel::current().memFree(b); }
FltPalette FLT_CALL krnPaletteCreate(const FltColorEntry *e, int32_t c) { return tk::TestKernel::current().paletteCreate(e, c); }
FltPalette FLT_CALL krnPaletteCreateGray(int32_t b) { return tk::TestKernel::current().paletteCreateGray(b); }
int32_t FLT_CALL krnPaletteIsGray(const FltBitmap *b) { return tk::TestKernel::current().paletteIsGray(b); }
void FLT_CALL krnBitmapRelease(FltBitmap *b) { tk::TestKernel::current().bitmapRelease(b); }
// This and the two functions below need no TestKernel, are not logged and take no part in fault
// counts.
int32_t FLT_CALL krnPaletteCount(FltPalette p) { return p == nullptr ? 0 : p->count; }
const FltColorEntry *FLT_CALL krnPaletteEntries(FltPalette p) { return p == nullptr ? nullptr : p->entries; }
void FLT_CALL krnPaletteFree(FltPalette) {}  // the TestKernel owns its palettes

}  // extern "C"
