#include "psd/write/save_driver.h"

#include <cstring>

#include "psd/fixed_text.h"
#include "filter/krn.h"
#include "psd/layout.h"
#include "psd/write/gather_channel.h"
#include "psd/write/pack_row.h"

namespace psd {

namespace {

constexpr int32_t kCreateFlags = KRN_O_BINARY | KRN_O_TRUNC | KRN_O_CREAT | KRN_O_RDWR;

// The state of one save. The three out-values stay null until the begin
// callback sets them.
struct SaveState {
    FltSaveParams *params = nullptr;
    int32_t depth = 0;
    int32_t channelCount = 0;
    FltBitmap *prepared = nullptr;
    uint8_t *rowBuffer = nullptr;
    FltColorTable *colorTable = nullptr;
    bool invert = false;
    int16_t mode = PSD_MODE_RGB;
    int32_t channelRowLength = 0;
    int64_t workSize = 0;
    uint8_t *work = nullptr;
    FltFileHandle file = -1;
    int32_t lastResult = 0;
};

bool isAcceptedSaveDepth(int32_t depth) {
    return depth == 1 || depth == 8 || depth == 24;
}

void callEnd(SaveState &s) {
    FltSaveParams &p = *s.params;
    p.endCallback(p.bitmap, &s.prepared, &p.saveFlags, &s.rowBuffer, &s.colorTable);
}

const uint8_t *colorTableBytes(const SaveState &s) {
    return reinterpret_cast<const uint8_t *>(s.colorTable);
}

// Entry i of the colour table lies 8 + 4i bytes into the block: blue, green, red.
uint8_t colorTableByte(const SaveState &s, int32_t entry, int32_t component) {
    return colorTableBytes(s)[8 + 4 * entry + component];
}

constexpr int32_t kBlue = 0;
constexpr int32_t kGreen = 1;
constexpr int32_t kRed = 2;

int16_t documentMode(const SaveState &s) {
    if (s.depth == 1) return PSD_MODE_BITMAP;
    if (s.depth == 24) return PSD_MODE_RGB;
    return krnPaletteIsGray(s.prepared) == 1 ? PSD_MODE_GRAYSCALE : PSD_MODE_INDEXED;
}

// Checks what the begin callback handed out against what the rest of the
// save relies on, before anything is created: a missing image, row buffer or
// needed colour table, a prepared height other than the source's, or a row
// shorter than one channel row would make the save read outside the host's
// buffers or write a document whose table does not match its rows. A 24-bit
// row buffer holds 3 x width bytes whatever bytesPerLine says (the host
// promises both sizes), so bytesPerLine is not held against it.
bool preparedImageFits(SaveState &s) {
    if (s.prepared == nullptr || s.rowBuffer == nullptr) return false;
    const FltBitmap &img = *s.prepared;
    if (img.height != s.params->bitmap->height || img.width < 0) return false;
    s.mode = documentMode(s);
    const bool needsTable = s.depth == 1 || s.mode == PSD_MODE_INDEXED;
    if (needsTable && s.colorTable == nullptr) return false;
    const int64_t rowLength = s.depth == 1 ? (int64_t{img.width} + 7) / 8 : int64_t{img.width};
    if (s.depth != 24 && rowLength > img.bytesPerLine) return false;
    s.channelRowLength = static_cast<int32_t>(rowLength);  // at most the width
    s.workSize = 2 * rowLength;
    return true;
}

// A 1-bit image whose entry 0 is not white is written complemented, so that
// black pixels always become 1 bits.
bool needsInversion(const SaveState &s) {
    return s.depth == 1 && colorTableByte(s, 0, kRed) != 255;
}

bool writeAll(FltFileHandle file, const void *bytes, int32_t count) {
    return krnFileWrite(file, bytes, count) == count;
}

bool seekTo(FltFileHandle file, int64_t position) {
    if (position < 0 || position > INT32_MAX) return false;
    return krnFileSeek(file, static_cast<int32_t>(position), KRN_SEEK_SET) != -1;
}

int32_t writeHeader(const SaveState &s) {
    PsdHeader h{};
    h.version = 1;
    h.channels = static_cast<int16_t>(s.channelCount);
    h.height = s.prepared->height;
    h.width = s.prepared->width;
    h.depth = static_cast<int16_t>(s.depth == 1 ? 1 : 8);
    h.mode = s.mode;
    h.colorDataLength = s.mode == PSD_MODE_INDEXED ? kColorTableSize : 0;
    uint8_t raw[kHeaderSize];
    encodeHeader(h, raw);
    // The signature's terminating NUL lands on the first byte of the version,
    // which is written just after.
    char signature[5];
    flt::copyFixedText(signature, "8BPS");
    std::memcpy(raw, signature, 4);
    return writeAll(s.file, raw, kHeaderSize) ? FLT_SUCCESS : FLT_ERR_WRITE;
}

void fillColourData(const SaveState &s, uint8_t *data) {
    for (int32_t i = 0; i < 256; ++i) {
        data[i] = colorTableByte(s, i, kRed);
        data[256 + i] = colorTableByte(s, i, kGreen);
        data[512 + i] = colorTableByte(s, i, kBlue);
    }
}

int32_t writeColourData(const SaveState &s) {
    auto *data = static_cast<uint8_t *>(krnMemAlloc(kColorTableSize));
    if (data == nullptr) return FLT_ERR_NOMEM;
    int32_t status = FLT_SUCCESS;
    if (krnFileSeek(s.file, kColorTableOffset, KRN_SEEK_SET) == -1) {
        status = FLT_ERR_SEEK;
    } else {
        fillColourData(s, data);
        if (!writeAll(s.file, data, kColorTableSize)) status = FLT_ERR_WRITE;
    }
    krnMemFree(data);
    return status;
}

int32_t writeFrontPart(const SaveState &s) {
    int32_t status = writeHeader(s);
    if (status != FLT_SUCCESS) return status;
    if (s.mode == PSD_MODE_INDEXED) {
        status = writeColourData(s);
        if (status != FLT_SUCCESS) return status;
    }
    static const uint8_t kEmptySections[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (!writeAll(s.file, kEmptySections, 8)) return FLT_ERR_WRITE;
    static const uint8_t kCompressionRle[2] = {0x00, 0x01};
    if (!writeAll(s.file, kCompressionRle, 2)) return FLT_ERR_WRITE;
    return FLT_SUCCESS;
}

void prepareChannelRow(const SaveState &s, int32_t channel) {
    uint8_t *row = s.rowBuffer;
    if (s.invert) {
        for (int32_t i = 0; i < s.prepared->bytesPerLine; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        return;
    }
    if (s.channelCount == 3) gatherChannel(row, s.prepared->width, channel);
}

struct RowCursor {
    int64_t tablePosition;
    int64_t dataPosition;
};

int32_t writePackedRow(const SaveState &s, RowCursor &cursor) {
    const int32_t packed = packRow(s.rowBuffer, s.channelRowLength, s.work);
    // The table cannot hold a longer row (readers take entries as unsigned
    // 16-bit counts); writing it anyway would corrupt the document.
    if (packed > kMaxRowLengthEntry) return FLT_ERR_WRITE;
    if (!seekTo(s.file, cursor.dataPosition)) return FLT_ERR_SEEK;
    if (!writeAll(s.file, s.work, packed)) return FLT_ERR_WRITE;
    cursor.dataPosition += packed;
    uint8_t entry[2];
    writeBe16(entry, static_cast<uint16_t>(packed));
    if (!seekTo(s.file, cursor.tablePosition)) return FLT_ERR_SEEK;
    if (!writeAll(s.file, entry, 2)) return FLT_ERR_WRITE;
    cursor.tablePosition += 2;
    return FLT_SUCCESS;
}

// Each channel is one pass over all rows, so every row is fetched once per
// channel; the gather of the channel works in place in the host's buffer.
int32_t writeChannelRows(SaveState &s) {
    const int32_t tableStart = krnFileSeek(s.file, 0, KRN_SEEK_CUR);
    if (tableStart == -1) return FLT_ERR_SEEK;
    RowCursor cursor{tableStart, tableStart + 2 * int64_t{s.prepared->height} * s.channelCount};

    FltSaveParams &p = *s.params;
    const int32_t height = p.bitmap->height;
    const bool bottomUp = p.bitmap->rowOrder == 2;
    for (int32_t c = 0; c < s.channelCount; ++c) {
        for (int32_t k = 0; k < height; ++k) {
            const int32_t row = bottomUp ? height - 1 - k : k;
            s.lastResult = p.rowCallback(p.bitmap, s.prepared, s.rowBuffer, row, 1, p.saveFlags,
                                         p.passValue1, p.passValue2, s.colorTable);
            if (s.lastResult != 1) return s.lastResult;
            prepareChannelRow(s, c);
            const int32_t status = writePackedRow(s, cursor);
            if (status != FLT_SUCCESS) return status;
        }
    }
    return s.lastResult;
}

int32_t writeDocument(SaveState &s) {
    const int32_t status = writeFrontPart(s);
    if (status != FLT_SUCCESS) return status;
    return writeChannelRows(s);
}

// Everything after a successful begin callback; the caller runs the end
// callback exactly once afterwards.
int32_t saveWithPreparedImage(SaveState &s) {
    FltSaveParams &p = *s.params;
    if (p.bitmap->bitsPerPixel == 24 && s.depth == 24) p.saveFlags |= FLT_FLAG_24_TO_24;
    if (!preparedImageFits(s)) return FLT_ERR_BPP;
    s.invert = needsInversion(s);

    // Twice the channel row, in 64 bits: past 32 bits it cannot be had.
    if (s.workSize > INT32_MAX) return FLT_ERR_NOMEM;
    s.work = static_cast<uint8_t *>(krnMemAlloc(static_cast<int32_t>(s.workSize)));
    if (s.work == nullptr) return FLT_ERR_NOMEM;
    s.file = krnFileOpen(p.fileName, kCreateFlags, KRN_S_IWRITE);
    if (s.file < 0) return FLT_ERR_CREATE;
    const int32_t status = writeDocument(s);
    krnFileClose(s.file);
    return status;
}

}  // namespace

int32_t saveDocument(FltSaveParams &params) {
    SaveState s;
    s.params = &params;
    s.depth = params.bitsPerPixel;
    if (!isAcceptedSaveDepth(s.depth)) return FLT_ERR_BPP;
    s.channelCount = (s.depth + 7) / 8;
    // A null name is refused before any callback, as fltLoad refuses it.
    if (params.fileName == nullptr) return FLT_ERR_NONAME;

    s.lastResult = params.beginCallback(params.bitmap, &s.prepared, s.depth, &params.saveFlags,
                                        &s.rowBuffer, 1, params.passValue1, params.passValue2,
                                        &s.colorTable);
    if (s.lastResult < 1) {
        callEnd(s);
        return s.lastResult;
    }
    const int32_t status = saveWithPreparedImage(s);
    callEnd(s);
    if (s.work != nullptr) krnMemFree(s.work);
    return status;
}

}  // namespace psd
