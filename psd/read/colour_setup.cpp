/*
 * Chooses the target's palette from the document's mode. Indexed and bitmap documents build theirs
 * in the caller's palette area, while grey and duotone ones ask for a ready-made grey palette.
 * Other modes leave the target as the driver prepared it, with a colour count of 0.
 */
#include "psd/read/colour_setup.h"

#include "filter/krn.h"

namespace psd {

namespace {

// The colour table is taken from offset 30 whatever colorDataLength says.
int32_t readIndexedPalette(PsdLoadContext &ctx, FltColorEntry (&palette)[256]) {
    // The driver has already read on to the image data, so this goes back; the packed reader later
    // seeks by absolute position and does not depend on where this leaves the file.
    if (krnFileSeek(ctx.file, kColorTableOffset, KRN_SEEK_SET) == -1) return FLT_ERR_SEEK;
    uint8_t table[kColorTableSize];
    if (krnFileRead(ctx.file, table, kColorTableSize) != kColorTableSize) return FLT_ERR_READ;
    for (int i = 0; i < 256; ++i) {
        palette[i].red = table[i];
        palette[i].green = table[256 + i];
        palette[i].blue = table[512 + i];
        palette[i].zero = 0;
    }
    return FLT_SUCCESS;
}

}  // namespace

int32_t setUpColour(PsdLoadContext &ctx, FltColorEntry (&paletteArea)[256]) {
    FltBitmap &bitmap = *ctx.bitmap;
    switch (ctx.header.mode) {
    case PSD_MODE_INDEXED: {
        const int32_t status = readIndexedPalette(ctx, paletteArea);
        if (status != FLT_SUCCESS) return status;
        bitmap.colorCount = 256;
        bitmap.palette = krnPaletteCreate(paletteArea, 256);
        return FLT_SUCCESS;
    }
    case PSD_MODE_BITMAP:
        // A 0 bit is white, a 1 bit black; entry 1 stays zero.
        paletteArea[0] = FltColorEntry{255, 255, 255, 0};
        bitmap.colorCount = 2;
        bitmap.palette = krnPaletteCreate(paletteArea, 2);
        return FLT_SUCCESS;
    case PSD_MODE_GRAYSCALE:
    case PSD_MODE_DUOTONE:
        // A 16-bit target gets no palette and keeps the colour count of 0.
        if (bitmap.bitsPerPixel != 16) {
            bitmap.colorCount = 256;
            bitmap.palette = krnPaletteCreateGray(8);
        }
        return FLT_SUCCESS;
    default:
        return FLT_SUCCESS;
    }
}

}  // namespace psd
