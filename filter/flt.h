/*
 * Host interface of the Photoshop document filter.
 *
 * A host loads the filter library, resolves the three entry points (by name,
 * or on Windows by ordinal: fltInfo 100, fltLoad 101, fltSave 102) and calls
 * them with one request record each. Rows travel through callbacks, one at a
 * time, in both directions; the filter never holds a whole image and keeps
 * nothing between calls.
 *
 * This header compiles as C (C99 and later) and as C++.
 */
#ifndef FLT_H
#define FLT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define FLT_CALL __cdecl
#else
#define FLT_CALL
#endif

/* Status codes: the result of every entry point. A callback that stops the
 * work makes the entry point return that callback's own result instead. */
#define FLT_SUCCESS 1
#define FLT_ERR_NOMEM (-1)
#define FLT_ERR_SEEK (-4)
#define FLT_ERR_WRITE (-5)
#define FLT_ERR_READ (-7)
#define FLT_ERR_NONAME (-8)
#define FLT_ERR_FORMAT (-9)
#define FLT_ERR_OPEN (-10)
#define FLT_ERR_MODE (-12)
#define FLT_ERR_CREATE (-14)
#define FLT_ERR_BPP (-27)

/* Row flags: every load row callback gets 3, plus these on the first and
 * last row. */
#define FLT_ROW_ALWAYS 3
#define FLT_ROW_FIRST 4
#define FLT_ROW_LAST 8

/* Set in FltSaveParams.saveFlags when a 24-bit source is saved at 24 bits. */
#define FLT_FLAG_24_TO_24 0x400

/* FltFileInfo.formatId of a Photoshop document. */
#define FLT_FORMAT_PSD 76

/* Capacity of FltFileInfo.compressionName ("Run Length" needs 11). */
#define FLT_COMPRESSION_NAME_SIZE 32

/* A kernel file handle; negative values mean failure. */
typedef int32_t FltFileHandle;

/* A palette made by the kernel library; the host releases it with
 * krnPaletteFree once it is done with the bitmap. */
typedef struct FltPaletteObject *FltPalette;

/* One palette colour: blue, green, red, and a byte that is 0. */
typedef struct FltColorEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t zero;
} FltColorEntry;

/* The colour table that a save begin callback hands out: an 8-byte header
 * the filter does not read, then the entries. A 1-bit save reads only the
 * red byte of entry 0; an indexed save reads entries 0 to 255. */
typedef struct FltColorTable {
    uint8_t header[8];
    FltColorEntry entries[256];
} FltColorTable;

/* The host's bitmap descriptor: load target, save source and prepared
 * image. Fields named host* are the host's own; the filter never touches
 * them. */
typedef struct FltBitmap {
    void *hostData;
    int32_t hostKind;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t bytesPerLine;
    int32_t hostFlags;
    int32_t hostReserved1;
    int32_t colorCount;
    FltPalette palette;
    int32_t rowOrder; /* 0: row 0 is the top row; 2: row 0 is the bottom row */
    int32_t auxField;
    int32_t hostReserved2;
    int32_t bitRangeLow;
    int32_t bitRangeHigh;
    int32_t hostReserved3;
    int32_t valueRangeLow;
    int32_t valueRangeHigh;
} FltBitmap;

/* Filled by fltInfo. */
typedef struct FltFileInfo {
    int32_t formatId;
    int32_t hostReserved0;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t hostReserved1;
    int32_t imageSize;
    char compressionName[FLT_COMPRESSION_NAME_SIZE];
    int32_t fixedZero;
    int32_t sixteenBitCode;
    int32_t fixedOne;
} FltFileInfo;

typedef struct FltInfoParams {
    void *hostData;
    int32_t hostReserved0;
    FltFileHandle fileHandle; /* opened by the host; not closed by fltInfo */
    FltFileInfo *fileInfo;
} FltInfoParams;

/* Load row callback: (userData, target, row, flags, rowIndex, 1, passValue).
 * The row belongs to the filter and is reused for the next row. Return 1 to
 * go on; any other value stops the load and becomes fltLoad's result. */
typedef int32_t(FLT_CALL *FltLoadRowCallback)(int32_t userData, FltBitmap *bitmap, uint8_t *row,
                                              int32_t flags, int32_t rowIndex, int32_t rowCount,
                                              int32_t passValue);

typedef struct FltLoadParams {
    const char *fileName;
    FltBitmap *bitmap;
    FltLoadRowCallback rowCallback;
    int32_t passValue;
    int32_t hostReserved0;
    int32_t userData;
} FltLoadParams;

/* Save begin callback: (source, &prepared, bitsPerPixel, &saveFlags,
 * &rowBuffer, 1, passValue1, passValue2, &colorTable). 1 or more goes on. */
typedef int32_t(FLT_CALL *FltSaveBeginCallback)(FltBitmap *source, FltBitmap **prepared,
                                                int32_t bitsPerPixel, int32_t *saveFlags,
                                                uint8_t **rowBuffer, int32_t one,
                                                int32_t passValue1, int32_t passValue2,
                                                FltColorTable **colorTable);

/* Save row callback: (source, prepared, rowBuffer, rowIndex, 1, saveFlags,
 * passValue1, passValue2, colorTable). Fills rowBuffer with the row; 1 goes
 * on, anything else stops the save and becomes fltSave's result. */
typedef int32_t(FLT_CALL *FltSaveRowCallback)(FltBitmap *source, FltBitmap *prepared,
                                              uint8_t *rowBuffer, int32_t rowIndex, int32_t one,
                                              int32_t saveFlags, int32_t passValue1,
                                              int32_t passValue2, FltColorTable *colorTable);

/* Save end callback: (source, &prepared, &saveFlags, &rowBuffer,
 * &colorTable). Called exactly once after the begin callback; its result is
 * ignored. */
typedef int32_t(FLT_CALL *FltSaveEndCallback)(FltBitmap *source, FltBitmap **prepared,
                                              int32_t *saveFlags, uint8_t **rowBuffer,
                                              FltColorTable **colorTable);

typedef struct FltSaveParams {
    const char *fileName;
    FltBitmap *bitmap; /* the source image */
    int32_t bitsPerPixel; /* 1, 8 or 24 */
    int32_t hostReserved0;
    int32_t saveFlags;
    int32_t passValue1;
    int32_t passValue2;
    int32_t hostReserved1;
    FltSaveBeginCallback beginCallback;
    FltSaveEndCallback endCallback;
    FltSaveRowCallback rowCallback;
} FltSaveParams;

#if defined(_WIN32)
#define FLT_EXPORT
#else
#define FLT_EXPORT __attribute__((visibility("default")))
#endif

FLT_EXPORT int32_t FLT_CALL fltInfo(FltInfoParams *params);
FLT_EXPORT int32_t FLT_CALL fltLoad(FltLoadParams *params);
FLT_EXPORT int32_t FLT_CALL fltSave(FltSaveParams *params);

/* Types a host uses to resolve the entry points from the loaded library. */
typedef int32_t(FLT_CALL *FltInfoEntry)(FltInfoParams *params);
typedef int32_t(FLT_CALL *FltLoadEntry)(FltLoadParams *params);
typedef int32_t(FLT_CALL *FltSaveEntry)(FltSaveParams *params);

#define FLT_ORDINAL_DLLMAIN 1
#define FLT_ORDINAL_INFO 100
#define FLT_ORDINAL_LOAD 101
#define FLT_ORDINAL_SAVE 102

#ifdef __cplusplus
}
#endif

#endif /* FLT_H */
