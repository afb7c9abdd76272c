/*
 * Runs one load from opening the file to releasing what it took. The header and section lengths
 * are read first, then the palette is set up, and then one of two pixel readers is picked by the
 * compression word. Those readers call back into this code to allocate their buffers and to hand
 * over each finished row. The shared context carries the status, buffers and row index between
 * them, and its status becomes the result once pixel work has begun.
 */
#include "psd/read/load_driver.h"

#include <cstring>

#include "filter/krn.h"
#include "psd/read/colour_setup.h"
#include "psd/read/load_context.h"

namespace psd {

namespace {

constexpr int32_t kReadOnlyFlags = KRN_O_BINARY | KRN_O_RDONLY;

bool isAcceptedTargetDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        return true;
    default:
        return false;
    }
}

int32_t readFrontPart(PsdLoadContext &ctx) {
    uint8_t raw[kHeaderSize];
    if (krnFileRead(ctx.file, raw, kHeaderSize) != kHeaderSize) return FLT_ERR_READ;
    ctx.header = decodeHeader(raw);
    ctx.placedChannels = limitChannels(ctx.header.channels);
    const int32_t status = skipToImageData(ctx.file, ctx.header.colorDataLength, ctx.compression);
    if (status != FLT_SUCCESS) return status;
    // A seek of 0 from the current place reports the position, which the packed reader uses as the
    // base for its row-length table and rows.
    ctx.dataStart = krnFileSeek(ctx.file, 0, KRN_SEEK_CUR);
    return FLT_SUCCESS;
}

void setSixteenBitRanges(FltBitmap &bitmap) {
    bitmap.bitRangeLow = 0;
    bitmap.bitRangeHigh = 15;
    bitmap.valueRangeLow = 0;
    bitmap.valueRangeHigh = 65535;
}

// The target is handed to krnBitmapRelease once its colour set-up has begun;
// buffers that were never allocated are not freed.
void releaseAfterColourSetUp(PsdLoadContext &ctx) {
    krnFileClose(ctx.file);
    krnBitmapRelease(ctx.bitmap);
    if (ctx.inputBuffer != nullptr) krnMemFree(ctx.inputBuffer);
    if (ctx.rowBuffer != nullptr) krnMemFree(ctx.rowBuffer);
}

void decodePixels(PsdLoadContext &ctx) {
    if (ctx.compression == PSD_COMPRESSION_RAW)
        readRawPlanes(ctx);
    else
        readPackedPlanes(ctx);
}

}  // namespace

bool deliverRow(PsdLoadContext &ctx) {
    int32_t flags = FLT_ROW_ALWAYS;
    if (ctx.rowIndex == 0) flags |= FLT_ROW_FIRST;
    // The flags are independent: a target of one row gets both first and last.
    if (ctx.targetHeight - ctx.rowIndex - 1 == 0) flags |= FLT_ROW_LAST;
    const FltLoadParams &p = *ctx.params;
    // The host's answer is kept as the load's status, so anything but success ends the packed
    // reader's row loop and is what loadDocument returns.
    ctx.status = p.rowCallback(p.userData, ctx.bitmap, ctx.rowBuffer, flags, ctx.rowIndex, 1, p.passValue);
    return ctx.status == FLT_SUCCESS;
}

bool allocateLoadBuffers(PsdLoadContext &ctx, int64_t inputSize) {
    // The allocator takes a 32-bit size, so a larger 64-bit request is refused here instead of
    // being cut down by the cast.
    if (inputSize < 0 || inputSize > INT32_MAX) {
        ctx.status = FLT_ERR_NOMEM;
        return false;
    }
    ctx.inputBuffer = static_cast<uint8_t *>(krnMemAlloc(static_cast<int32_t>(inputSize)));
    if (ctx.inputBuffer == nullptr) {
        ctx.status = FLT_ERR_NOMEM;
        return false;
    }
    const int32_t rowSize = ctx.bitmap->bytesPerLine;
    ctx.rowBuffer = static_cast<uint8_t *>(krnMemAlloc(rowSize));
    if (ctx.rowBuffer == nullptr) {
        ctx.status = FLT_ERR_NOMEM;
        return false;
    }
    // Bytes that no channel fills stay as they are from row to row; clearing
    // them once keeps the host from seeing whatever the heap held.
    if (rowSize > 0) std::memset(ctx.rowBuffer, 0, static_cast<size_t>(rowSize));
    return true;
}

int32_t loadDocument(const FltLoadParams &params) {
    FltColorEntry paletteArea[256];
    // Colour set-up relies on this clearing: for bitmap documents it writes entry 0 alone and
    // needs entry 1 to be zero, which is black.
    std::memset(paletteArea, 0, sizeof paletteArea);

    FltBitmap *bitmap = params.bitmap;
    if (!isAcceptedTargetDepth(bitmap->bitsPerPixel)) return FLT_ERR_BPP;
    if (params.fileName == nullptr) return FLT_ERR_NONAME;

    PsdLoadContext ctx;
    ctx.params = &params;
    ctx.bitmap = bitmap;
    ctx.file = krnFileOpen(params.fileName, kReadOnlyFlags, KRN_S_IREAD);
    if (ctx.file < 0) return FLT_ERR_OPEN;

    const int32_t frontStatus = readFrontPart(ctx);
    if (frontStatus != FLT_SUCCESS) {
        // Colour set-up has not begun, so only the file is closed and the target is not released.
        krnFileClose(ctx.file);
        return frontStatus;
    }

    bitmap->rowOrder = 0;
    bitmap->auxField = 0;
    bitmap->colorCount = 0;
    const int32_t colourStatus = setUpColour(ctx, paletteArea);
    if (colourStatus != FLT_SUCCESS) {
        ctx.status = colourStatus;
    } else {
        // Whole bytes only: 24 bits give 3, while 1 and 4 bits give 0.
        ctx.bytesPerPixel = bitmap->bitsPerPixel / 8;
        // A callback may change the descriptor; the row loop and the
        // last-row flag both count the rows asked for at the start.
        ctx.targetHeight = bitmap->height;
        if (bitmap->bitsPerPixel == 16) setSixteenBitRanges(*bitmap);
        decodePixels(ctx);
    }
    releaseAfterColourSetUp(ctx);
    return ctx.status;
}

}  // namespace psd
