#include "filter/krn.h"
#include "psd/read/load_context.h"

namespace psd {

int32_t readUpToAt(FltFileHandle file, int64_t position, uint8_t *buffer, int32_t count) {
    if (position < 0 || position > INT32_MAX) return -1;
    // The seek's result is not examined: a misplaced position shows up as a
    // short read or as wrong pixels.
    krnFileSeek(file, static_cast<int32_t>(position), KRN_SEEK_SET);
    return krnFileRead(file, buffer, count);
}

bool readAt(FltFileHandle file, int64_t position, uint8_t *buffer, int32_t count) {
    return readUpToAt(file, position, buffer, count) == count;
}

}  // namespace psd
