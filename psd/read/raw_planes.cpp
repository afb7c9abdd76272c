// Uncompressed image data: the planes of all channels one after another,
// every row of every channel the same whole number of bytes.
#include <cstring>

#include "psd/read/load_context.h"
#include "psd/read/row_placement.h"

namespace psd {

namespace {

void placeChannelRow(PsdLoadContext &ctx, const ChannelPlacement &p) {
    if (p.step == 1) {
        std::memcpy(ctx.rowBuffer + p.firstByte, ctx.inputBuffer, static_cast<size_t>(p.count));
        return;
    }
    uint8_t *out = ctx.rowBuffer + p.firstByte;
    for (int32_t i = 0; i < p.count; ++i) out[int64_t{i} * p.step] = ctx.inputBuffer[i];
}

// A further channel's row lies a whole plane away from channel 0's, which is
// itself within the 32-bit range whenever it could be read. A plane larger
// than 2^32 bytes therefore puts every further channel out of reach, and
// capping it there keeps c x planeSize from overflowing 64 bits.
int64_t boundedPlaneSize(int64_t planeSize) {
    constexpr int64_t kCap = int64_t{1} << 32;
    if (planeSize > kCap) return kCap;
    if (planeSize < -kCap) return -kCap;
    return planeSize;
}

}  // namespace

void readRawPlanes(PsdLoadContext &ctx) {
    const int64_t rowLength = channelRowLength(ctx.header.depth, ctx.header.width);
    if (!allocateLoadBuffers(ctx, rowLength)) return;
    if (ctx.targetHeight <= 0) return;

    // allocateLoadBuffers accepted rowLength, so it fits in 32 bits.
    const auto length = static_cast<int32_t>(rowLength);
    const int64_t planeSize = boundedPlaneSize(int64_t{ctx.header.height} * rowLength);
    ChannelPlacement placements[kMaxPlacedChannels];
    const int32_t channels = placementsFor(ctx, rowLength, placements);

    for (ctx.rowIndex = 0; ctx.rowIndex < ctx.targetHeight; ++ctx.rowIndex) {
        // Row r of channel c starts c planes and r rows after dataStart; rows
        // past the document's height run on into the bytes that follow.
        const int64_t rowStart = ctx.dataStart + int64_t{ctx.rowIndex} * rowLength;
        for (int32_t c = 0; c < channels; ++c) {
            if (!readAt(ctx.file, rowStart + c * planeSize, ctx.inputBuffer, length)) {
                ctx.status = FLT_ERR_READ;
                return;
            }
            placeChannelRow(ctx, placements[c]);
        }
        if (!deliverRow(ctx)) return;
    }
}

}  // namespace psd
