// The state of one fltLoad call, shared by the driver and both pixel branches.
#pragma once

#include <cstdint>

#include "filter/flt.h"
#include "psd/layout.h"

namespace psd {

struct PsdLoadContext {
    int32_t status = FLT_SUCCESS;  // what fltLoad returns
    FltFileHandle file = -1;
    PsdHeader header{};
    int16_t placedChannels = 0;  // header channels, at most 4
    uint16_t compression = 0;
    int64_t dataStart = 0;       // file position just after the compression word
    int32_t bytesPerPixel = 0;   // target bits per pixel / 8: 0 for 1 and 4 bits
    int32_t rowIndex = 0;
    int32_t targetHeight = 0;    // the rows to deliver: the target's height, taken once
    uint8_t *inputBuffer = nullptr;
    uint8_t *rowBuffer = nullptr;
    const FltLoadParams *params = nullptr;
    FltBitmap *bitmap = nullptr;
};

// Hands the finished row in rowBuffer to the host; true when loading may go on.
bool deliverRow(PsdLoadContext &ctx);

// Allocates inputBuffer (inputSize bytes) and then a cleared rowBuffer of the
// target's bytesPerLine. False, with status FLT_ERR_NOMEM, when either fails;
// the driver's clean-up frees whatever was allocated.
bool allocateLoadBuffers(PsdLoadContext &ctx, int64_t inputSize);

// Seeks to an absolute position and reads count bytes. A position that a
// 32-bit seek cannot reach counts as a short read.
bool readAt(FltFileHandle file, int64_t position, uint8_t *buffer, int32_t count);
// The same, returning the bytes read: fewer than count at the end of the
// file, -1 for a position out of reach.
int32_t readUpToAt(FltFileHandle file, int64_t position, uint8_t *buffer, int32_t count);

void readRawPlanes(PsdLoadContext &ctx);
void readPackedPlanes(PsdLoadContext &ctx);

}  // namespace psd
