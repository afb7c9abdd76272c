/* Loads the filter DLL as a Windows host does, resolves the entry points by
 * ordinal alone, and saves and loads an image of every depth the filter
 * writes, checking that each comes back the same. Exit status 0 when all
 * do. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "filter/flt.h"
#include "filter/krn.h"

/* 37 is a multiple of neither 8 nor 4, so 1-bit rows end inside a byte and rows of each depth need
   padding. */
enum { kWidth = 37, kHeight = 9 };

/* One image serves as the source of the save and as the reference for the load. The save callbacks
   reach it through hostData. */
typedef struct Image {
    int32_t depth;
    int32_t bytesPerLine;
    /* Sized for the deepest case: 24 bits need 111 bytes, 112 when padded, and 115 are there. */
    uint8_t rows[kHeight][kWidth * 3 + 4];
    FltBitmap prepared;
    uint8_t rowBuffer[kWidth * 3 + 4];
    FltColorTable table;
} Image;

/* main fills these from the DLL before the first roundTrip, which calls through them. */
static FltInfoEntry info;
static FltLoadEntry load;
static FltSaveEntry save;

/* The filter receives pointers into the Image itself, so the Image has to stay in place until the
   save is over. */
static int32_t FLT_CALL begin(FltBitmap *source, FltBitmap **prepared, int32_t bpp, int32_t *flags, uint8_t **row,
                              int32_t one, int32_t p1, int32_t p2, FltColorTable **table) {
    Image *img = (Image *)source->hostData;
    (void)flags, (void)one, (void)p1, (void)p2;
    memset(&img->prepared, 0, sizeof img->prepared);
    img->prepared.width = kWidth;
    img->prepared.height = kHeight;
    img->prepared.bitsPerPixel = bpp;
    img->prepared.bytesPerLine = img->bytesPerLine;
    *prepared = &img->prepared;
    *row = img->rowBuffer;
    *table = &img->table;
    return 1;
}

static int32_t FLT_CALL fetch(FltBitmap *source, FltBitmap *prepared, uint8_t *row, int32_t index, int32_t one,
                              int32_t flags, int32_t p1, int32_t p2, FltColorTable *table) {
    Image *img = (Image *)source->hostData;
    (void)prepared, (void)one, (void)flags, (void)p1, (void)p2, (void)table;
    /* The whole padded line is copied; the bytes past the pixels are zero from the memset in
       roundTrip. */
    memcpy(row, img->rows[index], (size_t)img->bytesPerLine);
    return 1;
}

/* There is nothing to release, since begin handed out memory that belongs to the Image. */
static int32_t FLT_CALL end(FltBitmap *source, FltBitmap **prepared, int32_t *flags, uint8_t **row, FltColorTable **table) {
    (void)source, (void)prepared, (void)flags, (void)row, (void)table;
    return 1;
}

typedef struct Check {
    const Image *img;
    int mismatches;
} Check;

/* A differing row is counted and the load goes on, so the message can tell how many rows differ. */
static int32_t FLT_CALL compareRow(int32_t userData, FltBitmap *bitmap, uint8_t *row, int32_t flags, int32_t index,
                                   int32_t count, int32_t pass) {
    Check *check = (Check *)bitmap->hostData;
    /* Padding stays out of the comparison: 5 bytes count at 1 bit, 37 at 8 and 111 at 24. At 1 bit
       the three spare bits of the last byte are compared too. */
    const int32_t used = check->img->depth == 1 ? (kWidth + 7) / 8 : kWidth * check->img->depth / 8;
    (void)userData, (void)flags, (void)count, (void)pass;
    if (memcmp(row, check->img->rows[index], (size_t)used) != 0) check->mismatches++;
    return 1;
}

static int roundTrip(int32_t depth, const char *path) {
    static Image img;
    FltBitmap source, target;
    FltSaveParams sp;
    FltLoadParams lp;
    FltInfoParams ip;
    FltFileInfo fi;
    Check check;
    int32_t status, x, y, used;
    /* The image is static and keeps the previous depth's rows and palette until cleared here. */
    memset(&img, 0, sizeof img);
    img.depth = depth;
    used = depth == 1 ? (kWidth + 7) / 8 : kWidth * depth / 8;
    /* Rounds up to a multiple of 4: 5 becomes 8, 37 becomes 40 and 111 becomes 112. */
    img.bytesPerLine = (used + 3) / 4 * 4;
    /* Bytes repeat in groups of five and change from row to row: byte 12 of row 2 is 12 / 5 * 7 +
       2 * 3 = 20. */
    for (y = 0; y < kHeight; ++y)
        for (x = 0; x < used; ++x) img.rows[y][x] = (uint8_t)(x / 5 * 7 + y * 3);
    /* Entry 0 white keeps 1-bit rows as delivered; other palettes are not a
       grey ramp, so 8-bit images are written indexed. */
    img.table.entries[0].red = img.table.entries[0].green = img.table.entries[0].blue = 255;
    /* Starting at 1 keeps entry 0 white. The others rise in red alone, so the palette is no grey
       ramp. */
    for (x = 1; x < 256; ++x) img.table.entries[x].red = (uint8_t)x;

    memset(&source, 0, sizeof source);
    source.hostData = &img;
    source.width = kWidth;
    source.height = kHeight;
    source.bitsPerPixel = depth;
    memset(&sp, 0, sizeof sp);
    sp.fileName = path;
    sp.bitmap = &source;
    sp.bitsPerPixel = depth;
    sp.beginCallback = begin;
    sp.rowCallback = fetch;
    sp.endCallback = end;
    status = save(&sp);
    if (status != FLT_SUCCESS) {
        printf("depth %d: fltSave returned %d\n", depth, status);
        return 1;
    }

    memset(&fi, 0, sizeof fi);
    memset(&ip, 0, sizeof ip);
    /* info works on an open handle, where save and load take a path, so opening and closing are
       done here. */
    ip.fileHandle = krnFileOpen(path, KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD);
    ip.fileInfo = &fi;
    status = info(&ip);
    krnFileClose(ip.fileHandle);
    if (status != FLT_SUCCESS || fi.width != kWidth || fi.height != kHeight || fi.bitsPerPixel != depth) {
        printf("depth %d: fltInfo returned %d (%d x %d, %d bits)\n", depth, status, fi.width, fi.height, fi.bitsPerPixel);
        return 1;
    }

    memset(&target, 0, sizeof target);
    check.img = &img;
    check.mismatches = 0;
    /* The target carries the Check, not the Image as the source does; compareRow casts
       accordingly. */
    target.hostData = &check;
    target.width = kWidth;
    target.height = kHeight;
    target.bitsPerPixel = depth;
    target.bytesPerLine = img.bytesPerLine;
    memset(&lp, 0, sizeof lp);
    lp.fileName = path;
    lp.bitmap = &target;
    lp.rowCallback = compareRow;
    status = load(&lp);
    /* A load that set colours leaves a palette for its caller to free. This comes before the
       status test, so a failed load gives it back too. */
    if (target.colorCount != 0) krnPaletteFree(target.palette);
    if (status != FLT_SUCCESS || check.mismatches != 0) {
        printf("depth %d: fltLoad returned %d with %d rows different\n", depth, status, check.mismatches);
        return 1;
    }
    printf("depth %d: saved, described and loaded back the same\n", depth);
    return 0;
}

int main(int argc, char **argv) {
    const char *dll = argc > 1 ? argv[1] : "psdflt.dll";
    HMODULE filter = LoadLibraryA(dll);
    int failures = 0;
    if (filter == NULL) {
        printf("cannot load %s\n", dll);
        return 1;
    }
    /* MAKEINTRESOURCEA puts the number where a name pointer would go, which makes GetProcAddress
       look up the ordinal. */
    info = (FltInfoEntry)(uintptr_t)GetProcAddress(filter, MAKEINTRESOURCEA(FLT_ORDINAL_INFO));
    load = (FltLoadEntry)(uintptr_t)GetProcAddress(filter, MAKEINTRESOURCEA(FLT_ORDINAL_LOAD));
    save = (FltSaveEntry)(uintptr_t)GetProcAddress(filter, MAKEINTRESOURCEA(FLT_ORDINAL_SAVE));
    if (info == NULL || load == NULL || save == NULL) {
        printf("the entry points are not at ordinals 100, 101 and 102\n");
        return 1;
    }
    /* Each call returns 0 or 1, so the sum is the number of depths that failed. */
    failures += roundTrip(1, "roundtrip-1.psd");
    failures += roundTrip(8, "roundtrip-8.psd");
    failures += roundTrip(24, "roundtrip-24.psd");
    printf("%d passed, %d failed\n", 3 - failures, failures);
    return failures == 0 ? 0 : 1;
}
