#include <cstdlib>

#include "filter/krn.h"

extern "C" {

// A zero size gives a valid block of its own, so that an empty row still has
// a buffer to pass around.
void *FLT_CALL krnMemAlloc(int32_t size) {
    if (size < 0) return nullptr;
    return std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
}

void FLT_CALL krnMemFree(void *block) {
    std::free(block);
}

}  // extern "C"
