// Where the bytes of a decoded channel row go in the host's row, shared by
// the raw and packed branches so that both place every target alike.
#pragma once

#include <cstdint>

#include "psd/read/load_context.h"

namespace psd {

// Channel row byte i goes to rowBuffer[firstByte + i * step] for i < count.
// Invariant: count is cut so that firstByte + (count - 1) * step is below the
// target's bytesPerLine; rows wider than the target lose their right end.
struct ChannelPlacement {
    int32_t firstByte;
    int32_t step;
    int32_t count;
};

// 8-, 24- and 32-bit targets interleave up to bytesPerPixel channels. Every
// other target (1, 4 and 16 bits) takes channel 0's row unchanged at the
// start of the row. Channel 0 is placed even for a header channel count of
// 0 or less.
inline int32_t channelsToPlace(const PsdLoadContext &ctx) {
    return channelsPlaced(ctx.bytesPerPixel, ctx.placedChannels);
}

inline ChannelPlacement placementOf(const PsdLoadContext &ctx, int32_t channel, int64_t rowLength) {
    const int32_t b = ctx.bytesPerPixel;
    const bool interleaved = b == 1 || b == 3 || b == 4;
    ChannelPlacement p{interleaved ? channel : 0, interleaved ? b : 1, 0};
    const int64_t room = int64_t{ctx.bitmap->bytesPerLine} - p.firstByte;
    const int64_t fits = room > 0 ? (room - 1) / p.step + 1 : 0;
    const int64_t count = rowLength < fits ? rowLength : fits;
    p.count = static_cast<int32_t>(count > 0 ? count : 0);
    return p;
}

// The placements of every channel a target takes, once per load; returns
// their count.
inline int32_t placementsFor(const PsdLoadContext &ctx, int64_t rowLength,
                             ChannelPlacement (&placements)[kMaxPlacedChannels]) {
    const int32_t channels = channelsToPlace(ctx);
    for (int32_t c = 0; c < channels; ++c) placements[c] = placementOf(ctx, c, rowLength);
    return channels;
}

}  // namespace psd
