// PackBits image data: the rowLengths table (one 16-bit count for every row
// of every channel), then the packed rows in the same order.
#include "filter/krn.h"
#include "psd/read/interleave_planes.h"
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
// bytes does not disturb the rows after it. Its first count bytes go to
// out[0], out[step], ...
//
// A packed row that the file's end cuts short still decodes when the bytes
// there hold every packet the row needs: writers end rows with a no-op byte
// that a truncated copy may lack. Missing packet bytes are a short read.
bool decodeChannelRow(PsdLoadContext &ctx, ChannelCursor &cursor, uint8_t *out, int32_t step, int32_t count,
                      int64_t rowLength) {
    int32_t packedLength = 0;
    if (!readRowLengthAt(ctx.file, cursor.tablePosition, packedLength)) return false;
    cursor.tablePosition += 2;
    const int32_t got = readUpToAt(ctx.file, cursor.dataPosition, ctx.inputBuffer, packedLength);
    if (got < 0) return false;
    if (got < packedLength && packedBytesNeeded(ctx.inputBuffer, got, rowLength) < 0) return false;
    cursor.dataPosition += packedLength;
    if (count > 0) unpackRow(ctx.inputBuffer, got, out, step, count);
    return true;
}

// Where channel rows are decoded. A target that interleaves three or four
// channels and takes all of them gets its rows decoded side by side into
// planes after the packed row, then joined in one pass: expanding packets
// into consecutive bytes is much faster than into every third or fourth one
// (a photograph's rows, 1.4 us against 0.8). Every other target, and a row
// whose planes would take the buffer past 32-bit sizes, is decoded straight
// into its places in rowBuffer.
//
// Invariant: plane c takes counts[c] <= stride bytes from kPlanesOffset +
// c * stride, within the buffer's kPlanesOffset + channels * stride; the
// packed row, at most kMaxRowLengthEntry bytes from 0, stays below them.
struct PlaneLayout {
    bool planar = false;
    int64_t stride = 0;  // bytes from one plane to the next
};

// Past the largest packed row, on a 16-byte boundary, and half a page
// further: a photograph's packed row is about as long as its decoded one,
// so with planes a whole number of pages from the packed bytes each packet
// would be read from an address 4096 bytes apart from where the last ones
// were just written, which processors take for a dependency (the load was
// 10 % slower).
constexpr int64_t kPlanesOffset = 65536 + 2048;
static_assert(kPlanesOffset >= kMaxRowLengthEntry, "the planes follow the packed row");

PlaneLayout planeLayoutFor(const ChannelPlacement *placements, int32_t channels) {
    PlaneLayout layout;
    if ((channels != 3 && channels != 4) || placements[0].step != channels) return layout;
    int64_t widest = 0;
    for (int32_t c = 0; c < channels; ++c)
        if (placements[c].count > widest) widest = placements[c].count;
    layout.stride = (widest + 15) / 16 * 16;
    layout.planar = kPlanesOffset + channels * layout.stride <= INT32_MAX;
    return layout;
}

int64_t inputBufferSize(const PlaneLayout &layout, int32_t channels) {
    return layout.planar ? kPlanesOffset + channels * layout.stride : kMaxRowLengthEntry;
}

// One target row: every placed channel's row decoded, then joined when the
// layout decodes into planes.
bool decodeRow(PsdLoadContext &ctx, ChannelCursor *cursors, const ChannelPlacement *placements, int32_t channels,
               const PlaneLayout &layout, int64_t rowLength) {
    if (!layout.planar) {
        for (int32_t c = 0; c < channels; ++c) {
            const ChannelPlacement &p = placements[c];
            if (!decodeChannelRow(ctx, cursors[c], ctx.rowBuffer + p.firstByte, p.step, p.count, rowLength))
                return false;
        }
        return true;
    }
    uint8_t *planes = ctx.inputBuffer + kPlanesOffset;
    int32_t counts[kMaxPlacedChannels];
    for (int32_t c = 0; c < channels; ++c) {
        counts[c] = placements[c].count;
        if (!decodeChannelRow(ctx, cursors[c], planes + c * layout.stride, 1, counts[c], rowLength)) return false;
    }
    interleavePlanes(planes, layout.stride, counts, channels, ctx.rowBuffer);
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
    ChannelPlacement placements[kMaxPlacedChannels];
    const int32_t channels = placementsFor(ctx, rowLength, placements);
    const PlaneLayout layout = planeLayoutFor(placements, channels);
    if (!allocateLoadBuffers(ctx, inputBufferSize(layout, channels))) return;

    // Positions are kept for every placed channel, as the table's layout
    // needs them, even where the target decodes fewer.
    ChannelCursor cursors[kMaxPlacedChannels];
    const int32_t located = ctx.placedChannels < 1 ? 1 : ctx.placedChannels;
    if (!locateChannels(ctx, cursors, located)) {
        ctx.status = FLT_ERR_READ;
        return;
    }

    for (ctx.rowIndex = 0; ctx.rowIndex < ctx.targetHeight; ++ctx.rowIndex) {
        if (!decodeRow(ctx, cursors, placements, channels, layout, rowLength)) {
            ctx.status = FLT_ERR_READ;
            return;
        }
        if (!deliverRow(ctx)) return;
    }
}

}  // namespace psd
