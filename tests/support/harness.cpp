/*
 * Plays the host for fltInfo, fltLoad and fltSave: each runner fills a parameter block, makes the
 * call and returns a record of what happened. The load and save callbacks find their state through
 * the bitmap's hostData, which points at a local of the runner and so is valid only during the
 * call. The save callbacks compare their arguments with the request and note differences as faults
 * without stopping the save. Rows, begins, ends and faults are also noted on the current
 * TestKernel.
 */
#include "tests/support/harness.h"

#include <algorithm>
#include <cstring>

#include "tests/support/test_kernel.h"

namespace tk {

InfoResult runInfo(const std::string &name) {
    InfoResult r;
    std::memset(&r.info, 0x5A, sizeof r.info);
    FltInfoParams p{};
    p.fileHandle = TestKernel::current().openForHost(name);
    p.fileInfo = &r.info;
    r.status = fltInfo(&p);
    return r;
}

namespace {

struct LoadRecorder {
    LoadResult *result;
    RowAnswer answer;
    int32_t bytesPerLine;
};

int32_t FLT_CALL recordRow(int32_t userData, FltBitmap *bitmap, uint8_t *row, int32_t flags, int32_t rowIndex,
                           int32_t rowCount, int32_t passValue) {
    auto *rec = static_cast<LoadRecorder *>(bitmap->hostData);
    LoadResult &r = *rec->result;
    // The row is copied, since the pointer need not stay valid after the callback returns. It must
    // have bytesPerLine readable bytes.
    r.rows.emplace_back(row, row + rec->bytesPerLine);
    r.flags.push_back(flags);
    r.indices.push_back(rowIndex);
    r.rowCounts.push_back(rowCount);
    r.userData.push_back(userData);
    r.passValues.push_back(passValue);
    TestKernel::current().note("row " + std::to_string(rowIndex));
    // The answer comes after the recording, so a row at which the load is told to stop is still in
    // the result.
    return rec->answer ? rec->answer(rowIndex) : 1;
}

}  // namespace

LoadResult runLoad(const char *name, const LoadTarget &target, RowAnswer answer) {
    LoadResult r;
    // A negative stride counts as 0 here, so recordRow copies nothing, while the bitmap below
    // still passes the module the stride as given.
    LoadRecorder rec{&r, std::move(answer), target.bytesPerLine > 0 ? target.bytesPerLine : 0};
    // Only the four fields set next have meaningful values on entry; the rest hold the fill
    // pattern, so a field the module leaves alone can be told from one it writes.
    std::memset(&r.bitmap, 0x5A, sizeof r.bitmap);
    r.bitmap.hostData = &rec;
    r.bitmap.bitsPerPixel = target.bitsPerPixel;
    r.bitmap.height = target.height;
    r.bitmap.bytesPerLine = target.bytesPerLine;
    FltLoadParams p{};
    p.fileName = name;
    p.bitmap = &r.bitmap;
    p.rowCallback = recordRow;
    // The two values differ, so a module that swaps them shows up in the recorded lists.
    p.passValue = 0x1234;
    p.userData = 0x5678;
    r.status = fltLoad(&p);
    // The recorder dies with this function while the bitmap is returned, so the pointer to it is
    // cleared.
    r.bitmap.hostData = nullptr;
    return r;
}

LoadTarget targetFromInfo(const FltFileInfo &info) {
    LoadTarget t;
    t.bitsPerPixel = info.bitsPerPixel;
    t.height = info.height;
    // Rounds the row's bits up to whole 32-bit units: width 5 at 24 bits is 120 bits, so 4 units
    // or 16 bytes for 15 bytes of pixels. The product is taken in 64 bits so that a huge width
    // does not overflow it.
    t.bytesPerLine = static_cast<int32_t>((int64_t{info.width} * info.bitsPerPixel + 31) / 32 * 4);
    return t;
}

namespace {

// The state of one runSave, shared by its three callbacks. The module gets pointers to prepared,
// rowBuffer's bytes and table, so the session must stay in place until fltSave returns.
struct SaveSession {
    const SaveImage *image;
    const SaveOptions *options;
    SaveRecord *record;
    FltSaveParams *params = nullptr;
    FltBitmap prepared{};
    Bytes rowBuffer;
    FltColorTable table{};
    int rowCalls = 0;
    // Where the begin callback was told the module keeps its out-values.
    FltBitmap **preparedSlot = nullptr;
    uint8_t **rowBufferSlot = nullptr;
    FltColorTable **tableSlot = nullptr;

    void fault(const std::string &what) {
        record->argumentFaults.push_back(what);
        TestKernel::current().note(what);
    }
};

// Exactly what the contract promises, so that any read past it is caught:
// bytesPerLine bytes, and for 24 bits at least 3 x width.
int64_t contractRowBufferSize(const FltBitmap &prepared) {
    // Width 5 at 24 bits with a stride of 8 gives 15 bytes, not 8. Negative strides and widths
    // count as 0.
    int64_t size = std::max(0, prepared.bytesPerLine);
    if (prepared.bitsPerPixel == 24) size = std::max<int64_t>(size, 3 * int64_t{std::max(0, prepared.width)});
    return size;
}

SaveSession *sessionOf(FltBitmap *source) {
    return static_cast<SaveSession *>(source->hostData);
}

int32_t FLT_CALL beginSave(FltBitmap *source, FltBitmap **prepared, int32_t depth, int32_t *saveFlags,
                           uint8_t **rowBuffer, int32_t one, int32_t pass1, int32_t pass2,
                           FltColorTable **colorTable) {
    SaveSession &s = *sessionOf(source);
    ++s.record->beginCalls;
    TestKernel::current().note("begin");
    if (source != s.params->bitmap) s.fault("begin: not the source bitmap");
    if (one != 1 || pass1 != 0x11 || pass2 != 0x22) s.fault("begin: wrong constant or pass values");
    if (depth != s.params->bitsPerPixel) s.fault("begin: wrong depth");
    if (saveFlags != &s.params->saveFlags) s.fault("begin: saveFlags is not the request's");
    if (prepared == nullptr || rowBuffer == nullptr || colorTable == nullptr) {
        s.fault("begin: null out-value pointer");
        return -1;
    }
    // The addresses are kept before a refusal can return, so that endSave has something to compare
    // with even then. A refusal leaves the module's variables untouched.
    s.preparedSlot = prepared;
    s.rowBufferSlot = rowBuffer;
    s.tableSlot = colorTable;
    if (s.options->beginResult < 1) return s.options->beginResult;
    s.prepared.width = s.image->width;
    s.prepared.height = s.image->height;
    s.prepared.bytesPerLine = s.image->bytesPerLine;
    s.prepared.bitsPerPixel = s.options->depth;
    s.prepared.palette = s.image->palette;
    // The size depends on the prepared stride, depth and width, so those are set first.
    s.rowBuffer.assign(static_cast<size_t>(contractRowBufferSize(s.prepared)), 0);
    s.table = s.image->colorTable;
    *prepared = &s.prepared;
    *rowBuffer = s.rowBuffer.data();
    *colorTable = &s.table;
    // Runs last and by reference, so it can replace the module's pointers themselves. fetchRow
    // compares with what those variables hold, so a replaced pointer is not in itself a fault.
    if (s.options->tamper) s.options->tamper(*prepared, *rowBuffer, *colorTable);
    return s.options->beginResult;
}

int32_t FLT_CALL fetchRow(FltBitmap *source, FltBitmap *prepared, uint8_t *rowBuffer, int32_t rowIndex, int32_t one,
                          int32_t saveFlags, int32_t pass1, int32_t pass2, FltColorTable *table) {
    SaveSession &s = *sessionOf(source);
    ++s.rowCalls;
    s.record->rowIndices.push_back(rowIndex);
    s.record->rowFlags.push_back(saveFlags);
    if (source != s.params->bitmap) s.fault("row: not the source bitmap");
    if (one != 1 || pass1 != 0x11 || pass2 != 0x22) s.fault("row: wrong constant or pass values");
    if (prepared != *s.preparedSlot || rowBuffer != *s.rowBufferSlot || table != *s.tableSlot)
        s.fault("row: not the prepared values");
    if (saveFlags != s.params->saveFlags) s.fault("row: not the current saveFlags");
    // Stepped after the check, so the change is first due at the next row: from 0 with a step of
    // 2, three rows must see 0, 2 and 4, and the end finds 6.
    s.params->saveFlags += s.options->saveFlagsStepPerRow;
    const int32_t answer = s.options->rowAnswer ? s.options->rowAnswer(s.rowCalls) : 1;
    // A row that is refused leaves the buffer as it was, with the bytes of the row before.
    if (answer != 1) return answer;
    // at() throws on an index outside the image, and a negative one becomes a huge size_t and
    // throws too.
    const Bytes &row = s.image->rows.at(static_cast<size_t>(rowIndex));
    // Copies no more than the buffer holds; a shorter row leaves the tail of the earlier contents
    // in place.
    std::memcpy(rowBuffer, row.data(), std::min(row.size(), s.rowBuffer.size()));
    return 1;
}

int32_t FLT_CALL endSave(FltBitmap *source, FltBitmap **prepared, int32_t *saveFlags, uint8_t **rowBuffer,
                         FltColorTable **table) {
    SaveSession &s = *sessionOf(source);
    ++s.record->endCalls;
    TestKernel::current().note("end");
    if (source != s.params->bitmap) s.fault("end: not the source bitmap");
    if (saveFlags != &s.params->saveFlags) s.fault("end: saveFlags is not the request's");
    // Here the addresses of the module's variables are compared, not their contents as in
    // fetchRow.
    if (prepared != s.preparedSlot || rowBuffer != s.rowBufferSlot || table != s.tableSlot)
        s.fault("end: not the module's variables");
    s.record->saveFlagsAfter = *saveFlags;
    s.record->rowBufferAtEnd = s.rowBuffer;
    return 1;
}

}  // namespace

SaveRecord runSave(const char *name, const SaveImage &image, const SaveOptions &options) {
    SaveRecord record;
    SaveSession session;
    session.image = &image;
    session.options = &options;
    session.record = &record;
    FltBitmap source{};
    source.hostData = &session;
    source.width = image.width;
    source.height = image.height;
    source.bitsPerPixel = options.sourceBitsPerPixel;
    source.rowOrder = options.rowOrder;
    FltSaveParams p{};
    // Must be set before fltSave runs, because the callbacks check their arguments against this
    // block.
    session.params = &p;
    p.fileName = options.noFileName ? nullptr : name;
    p.bitmap = &source;
    p.bitsPerPixel = options.depth;
    p.saveFlags = options.saveFlags;
    p.passValue1 = 0x11;
    p.passValue2 = 0x22;
    p.beginCallback = beginSave;
    p.rowCallback = fetchRow;
    p.endCallback = endSave;
    record.status = fltSave(&p);
    // Replaces the value endSave stored, so the field is also right when the end callback was not
    // called.
    record.saveFlagsAfter = p.saveFlags;
    return record;
}

}  // namespace tk
