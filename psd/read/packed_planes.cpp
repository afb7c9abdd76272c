// PackBits image data: the rowLengths table (one 16-bit count for every row
// of every channel), then the packed rows in the same order.
#include "filter/krn.h"
#include "psd/read/load_context.h"
#include "psd/read/row_placement.h"
#include "psd/read/unpack_row.h"

namespace psd {

namespace {

// Where a channel's next rowLengths entry and its next packed row lie. Both
// advance as the channel's rows are decoded and are never recomputed.
struct ChannelCursor {
    int64_t tablePosition = 0;
    int64_t dataPosition = 0;
};

// Entries are unsigned 16-bit byte counts in every document seen, so they
// are read and summed as such; inputBuffer holds the largest one.
bool readNextRowLength(FltFileHandle file, int32_t &length) {
    uint8_t raw[2];
    if (krnFileRead(file, raw, 2) != 2) return false;
    length = readBe16(raw);
    return true;
}

bool readRowLengthAt(FltFileHandle file, int64_t position, int32_t &length) {
    uint8_t raw[2];
    if (!readAt(file, position, raw, 2)) return false;
    length = readBe16(raw);
    return true;
}

// Adds up one channel's height entries, read one after another from the
// start of its run in the table.
bool sumChannelRowLengths(const PsdLoadContext &ctx, int64_t tablePosition, int64_t &sum) {
    sum = 0;
    if (ctx.header.height <= 0) return true;
    int32_t length = 0;
    if (!readRowLengthAt(ctx.file, tablePosition, length)) return false;
    sum = length;
    for (int32_t row = 1; row < ctx.header.height; ++row) {
        if (!readNextRowLength(ctx.file, length)) return false;
        sum += length;
    }
    return true;
}

// Positions of channels 0 to count - 1. The packed rows start after the
// whole table, the entries of channels beyond the fourth included.
bool locateChannels(const PsdLoadContext &ctx, ChannelCursor (&cursors)[kMaxPlacedChannels],
                    int32_t count) {
    const int64_t tableRun = 2 * int64_t{ctx.header.height};
    cursors[0].tablePosition = ctx.dataStart;
    cursors[0].dataPosition = ctx.dataStart + int64_t{ctx.header.channels} * tableRun;
    for (int32_t c = 1; c < count; ++c) {
        cursors[c].tablePosition = cursors[c - 1].tablePosition + tableRun;
        int64_t previousChannelBytes = 0;
        if (!sumChannelRowLengths(ctx, cursors[c - 1].tablePosition, previousChannelBytes)) return false;
        cursors[c].dataPosition = cursors[c - 1].dataPosition + previousChannelBytes;
    }
    return true;
}

// The next row of a channel is read at the data position advanced by the
// stored entry, not by the bytes the packets used, so a row with trailing
// bytes does not disturb the rows after it.
//
// A packed row that the file's end cuts short still decodes when the bytes
// there hold every packet the row needs: writers end rows with a no-op byte
// that a truncated copy may lack. Missing packet bytes are a short read.
bool decodeChannelRow(PsdLoadContext &ctx, ChannelCursor &cursor, const ChannelPlacement &p, int64_t rowLength) {
    int32_t packedLength = 0;
    if (!readRowLengthAt(ctx.file, cursor.tablePosition, packedLength)) return false;
    cursor.tablePosition += 2;
    const int32_t got = readUpToAt(ctx.file, cursor.dataPosition, ctx.inputBuffer, packedLength);
    if (got < 0) return false;
    if (got < packedLength && packedBytesNeeded(ctx.inputBuffer, got, rowLength) < 0) return false;
    cursor.dataPosition += packedLength;
    if (p.count > 0) unpackRow(ctx.inputBuffer, got, ctx.rowBuffer + p.firstByte, p.step, p.count);
    return true;
}

}  // namespace

void readPackedPlanes(PsdLoadContext &ctx) {
    const int64_t rowLength = channelRowLength(ctx.header.depth, ctx.header.width);
    // A negative width or depth makes a row no buffer can hold; the raw
    // branch fails its allocation for it, and this one refuses it alike.
    if (rowLength < 0) {
        ctx.status = FLT_ERR_NOMEM;
        return;
    }
    if (!allocateLoadBuffers(ctx, kMaxRowLengthEntry)) return;

    // Positions are kept for every placed channel, as the table's layout
    // needs them, even where the target decodes fewer.
    ChannelCursor cursors[kMaxPlacedChannels];
    const int32_t located = ctx.placedChannels < 1 ? 1 : ctx.placedChannels;
    if (!locateChannels(ctx, cursors, located)) {
        ctx.status = FLT_ERR_READ;
        return;
    }
    if (ctx.targetHeight <= 0) return;

    ChannelPlacement placements[kMaxPlacedChannels];
    const int32_t channels = placementsFor(ctx, rowLength, placements);

    for (ctx.rowIndex = 0; ctx.rowIndex < ctx.targetHeight; ++ctx.rowIndex) {
        for (int32_t c = 0; c < channels; ++c) {
            if (!decodeChannelRow(ctx, cursors[c], placements[c], rowLength)) {
                ctx.status = FLT_ERR_READ;
                return;
            }
        }
        if (!deliverRow(ctx)) return;
    }
}

}  // namespace psd
