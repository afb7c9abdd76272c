/*
 * Makes palettes of 1 to 256 colours on the heap, either copied from given entries or computed as
 * a grey ramp, and answers questions about them. A palette lives until krnPaletteFree deletes it.
 */
#include <new>

#include "filter/krn.h"

struct FltPaletteObject {
    int32_t count = 0;
    FltColorEntry entries[256] = {};
};

namespace {

// Only the full 256-step ramp passes: the 16 greys of krnPaletteCreateGray(4) are refused by their
// count.
bool isGreyRamp(const FltPaletteObject &p) {
    if (p.count != 256) return false;
    for (int i = 0; i < 256; ++i) {
        const FltColorEntry &e = p.entries[i];
        if (e.red != i || e.green != i || e.blue != i) return false;
    }
    return true;
}

}  // namespace

extern "C" {

FltPalette FLT_CALL krnPaletteCreate(const FltColorEntry *entries, int32_t count) {
    if (entries == nullptr || count < 1 || count > 256) return nullptr;
    auto *p = new (std::nothrow) FltPaletteObject;
    if (p == nullptr) return nullptr;
    p->count = count;
    for (int32_t i = 0; i < count; ++i) p->entries[i] = entries[i];
    return p;
}

FltPalette FLT_CALL krnPaletteCreateGray(int32_t bits) {
    if (bits < 1 || bits > 8) return nullptr;
    auto *p = new (std::nothrow) FltPaletteObject;
    if (p == nullptr) return nullptr;
    p->count = 1 << bits;
    for (int32_t i = 0; i < p->count; ++i) {
        // Spreads the levels evenly from 0 to 255: 2 bits give 0, 85, 170 and 255. With at least 1
        // bit the count is 2 or more, so the divisor is never zero.
        const auto level = static_cast<uint8_t>(i * 255 / (p->count - 1));
        p->entries[i] = FltColorEntry{level, level, level, 0};
    }
    return p;
}

int32_t FLT_CALL krnPaletteIsGray(const FltBitmap *bitmap) {
    if (bitmap == nullptr || bitmap->palette == nullptr) return 0;
    return isGreyRamp(*bitmap->palette) ? 1 : 0;
}

// The stand-in keeps no lock on a bitmap, so ending the filter's use of a
// load target needs nothing done; the host still owns it and its palette.
void FLT_CALL krnBitmapRelease(FltBitmap *) {}

int32_t FLT_CALL krnPaletteCount(FltPalette palette) {
    return palette == nullptr ? 0 : palette->count;
}

// The pointer leads into the palette itself and dies with it.
const FltColorEntry *FLT_CALL krnPaletteEntries(FltPalette palette) {
    return palette == nullptr ? nullptr : palette->entries;
}

void FLT_CALL krnPaletteFree(FltPalette palette) {
    delete palette;
}

}  // extern "C"
