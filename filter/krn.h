/*
 * The toolkit kernel services that the filter calls: files, memory and
 * palettes. The filter links against the kernel library; a host uses the
 * same library to open the file it hands to fltInfo and to free the palettes
 * that fltLoad gives its bitmaps.
 *
 * This header compiles as C and as C++.
 */
#ifndef KRN_H
#define KRN_H

#include "flt.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(KRN_BUILDING)
#define KRN_API __declspec(dllexport)
#else
#define KRN_API __declspec(dllimport)
#endif
#else
#define KRN_API __attribute__((visibility("default")))
#endif

/* Open flags and permissions, with the values of the Microsoft C runtime. */
#define KRN_O_RDONLY 0x0000
#define KRN_O_WRONLY 0x0001
#define KRN_O_RDWR 0x0002
#define KRN_O_APPEND 0x0008
#define KRN_O_CREAT 0x0100
#define KRN_O_TRUNC 0x0200
#define KRN_O_EXCL 0x0400
#define KRN_O_TEXT 0x4000
#define KRN_O_BINARY 0x8000
#define KRN_S_IREAD 0x0100
#define KRN_S_IWRITE 0x0080

/* Seek origins. */
#define KRN_SEEK_SET 0
#define KRN_SEEK_CUR 1

/* Returns a handle, or a negative value on failure. */
KRN_API FltFileHandle FLT_CALL krnFileOpen(const char *fileName, int32_t flags, int32_t permission);
/* Returns the bytes transferred; fewer than asked means failure. */
KRN_API int32_t FLT_CALL krnFileRead(FltFileHandle file, void *buffer, int32_t count);
KRN_API int32_t FLT_CALL krnFileWrite(FltFileHandle file, const void *buffer, int32_t count);
/* Returns the new position from the start of the file, or -1. */
KRN_API int32_t FLT_CALL krnFileSeek(FltFileHandle file, int32_t offset, int32_t origin);
KRN_API void FLT_CALL krnFileClose(FltFileHandle file);

/* Returns null when the block cannot be had (a negative size included). */
KRN_API void *FLT_CALL krnMemAlloc(int32_t size);
KRN_API void FLT_CALL krnMemFree(void *block);

/* A palette of 2 or 256 colours, copied from the entries. */
KRN_API FltPalette FLT_CALL krnPaletteCreate(const FltColorEntry *entries, int32_t count);
/* The grey ramp of 2^bits levels (8: 256 entries, entry i is grey level i). */
KRN_API FltPalette FLT_CALL krnPaletteCreateGray(int32_t bits);
/* 1 when the bitmap's palette is the 256-level grey ramp, else 0. */
KRN_API int32_t FLT_CALL krnPaletteIsGray(const FltBitmap *bitmap);
/* Ends the filter's use of a load target. */
KRN_API void FLT_CALL krnBitmapRelease(FltBitmap *bitmap);

/* Host side only: read a palette back and free it. */
KRN_API int32_t FLT_CALL krnPaletteCount(FltPalette palette);
KRN_API const FltColorEntry *FLT_CALL krnPaletteEntries(FltPalette palette);
KRN_API void FLT_CALL krnPaletteFree(FltPalette palette);

#ifdef __cplusplus
}
#endif

#endif /* KRN_H */
