/* The host library's C interface: everything a host needs beyond the
 * filter's three entry points. It finds and loads the filter and the kernel
 * library the filter is linked with, describes a document before any pixel
 * work (or refuses it with a code and one line), reads its rows in the
 * document's own kind or as 8-bit RGB, with the white matte taken out where
 * transparency was matted, and saves rows to a document through a
 * temporary name that is renamed into place only when whole.
 *
 * Memory does not depend on the image's height: a read holds a block of
 * rows, a write a row. Calls on different threads, for different files,
 * run side by side on one loaded library. No call throws; every one
 * returns a PsdhostStatus. Texts are written to the caller's `why` buffer,
 * cut to its size and always ended with a zero byte. */
#ifndef PSDHOST_H
#define PSDHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(PSDHOST_BUILDING)
#define PSDHOST_API __declspec(dllexport)
#elif defined(_WIN32)
#define PSDHOST_API __declspec(dllimport)
#elif defined(PSDHOST_BUILDING)
#define PSDHOST_API __attribute__((visibility("default")))
#else
#define PSDHOST_API
#endif

typedef enum PsdhostStatus {
    PSDHOST_OK = 0,
    PSDHOST_CANNOT_OPEN = 1,    /* missing, a folder, a device, unreadable */
    PSDHOST_NOT_A_DOCUMENT = 2, /* not a Photoshop document of a version this reads */
    PSDHOST_LARGE_DOCUMENT = 3, /* version 2 (.psb) */
    PSDHOST_COLOUR_MODE = 4,    /* CMYK, Lab, multichannel, duotone */
    PSDHOST_UNSUPPORTED = 5,    /* a depth or channel layout the filter does not deliver */
    PSDHOST_LIMIT = 6,          /* beyond the pixel or side limits */
    PSDHOST_DAMAGED = 7,        /* cut short, or its header contradicts the file */
    PSDHOST_WRITE_FAILED = 8,   /* the output could not be written whole */
    PSDHOST_STOPPED = 9,        /* the caller's callback stopped the work */
    PSDHOST_BAD_ARGUMENT = 10,  /* a null pointer, a kind or size that makes no sense */
    PSDHOST_NO_FILTER = 11,     /* the filter or its kernel library cannot be loaded */
    PSDHOST_NO_MEMORY = 12
} PsdhostStatus;

/* Row layouts, top row first, no padding:
 * BITMAP  (width + 7) / 8 bytes, first pixel in the high bit, 1 is black;
 * GREY8   a byte a pixel;       GREY16 a uint16_t a pixel, native byte order;
 * INDEXED a palette index a pixel;
 * RGB     red, green, blue;     RGBA   red, green, blue, alpha. */
typedef enum PsdhostKind {
    PSDHOST_BITMAP = 1,
    PSDHOST_GREY8 = 2,
    PSDHOST_GREY16 = 3,
    PSDHOST_INDEXED = 4,
    PSDHOST_RGB = 5,
    PSDHOST_RGBA = 6
} PsdhostKind;

typedef enum PsdhostTransparency {
    PSDHOST_OPAQUE = 0,              /* no transparency channel */
    PSDHOST_MATTED_OVER_WHITE = 1,   /* stored composited over white, as Photoshop stores it */
    PSDHOST_STORED_AS_IS = 2,        /* colours stored as they are, as ImageMagick stores them */
    PSDHOST_SAVED_SELECTIONS = 3,    /* extra channels are selections, not transparency */
    PSDHOST_NOT_DELIVERED = 4,       /* transparency in a channel the filter does not deliver */
    PSDHOST_NOT_EXAMINED = 5         /* transparency whose colours a read that keeps the matte did not examine */
} PsdhostTransparency;

typedef struct PsdhostLimits {
    uint64_t max_pixels;    /* 0 lifts the limit */
    int32_t allow_oversize; /* nonzero: sides beyond 30,000 pixels too */
} PsdhostLimits;

typedef struct PsdhostDocument {
    int32_t width, height;
    int32_t kind;              /* a PsdhostKind: the rows a read delivers */
    int32_t channels;          /* as the header says */
    int32_t bits_per_channel;  /* as the header says */
    char colour_mode[32];      /* "RGB", "greyscale", "indexed", "bitmap", ... */
    int32_t compressed;        /* nonzero for PackBits rows */
    int32_t transparency;      /* a PsdhostTransparency */
    int32_t has_composite;     /* zero: the merged image is the placeholder the document holds */
    int32_t palette_size;      /* entries of palette, for INDEXED rows */
    uint8_t palette[768];      /* red, green, blue triples */
    char notes[512];           /* what a user should hear, one line each; empty for none */
} PsdhostDocument;

typedef struct PsdhostLibrary PsdhostLibrary;

/* The library's defaults: 268,435,456 pixels, sides up to 30,000. */
PSDHOST_API void psdhost_default_limits(PsdhostLimits *limits);

/* Loads the filter from filter_path, or where the environment variable
 * PSDHOST_FILTER says, or beside the program or this library, or where it
 * was installed; and the kernel library the filter itself is linked with.
 * Null with a reason on failure. */
PSDHOST_API PsdhostLibrary *psdhost_load(const char *filter_path, char *why, size_t why_size);
PSDHOST_API void psdhost_unload(PsdhostLibrary *library);
/* The files loaded. */
PSDHOST_API const char *psdhost_filter_path(const PsdhostLibrary *library);
PSDHOST_API const char *psdhost_kernel_path(const PsdhostLibrary *library);

/* Describes the document at path; limits may be null for the defaults.
 * On a refusal, out holds what could be read and why the line. */
PSDHOST_API int32_t psdhost_describe(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits,
                                     PsdhostDocument *out, char *why, size_t why_size);

/* Flags of psdhost_read. */
#define PSDHOST_READ_RGB 1u        /* 8-bit RGB rows, or RGBA where there is transparency */
#define PSDHOST_READ_KEEP_MATTE 2u /* transparent colours as stored, the matte left in */

/* Receives count rows (of row_bytes bytes each, one after another) from
 * first_row on; returns nonzero to go on, 0 to stop the read. */
typedef int (*PsdhostRowsCallback)(void *user, const uint8_t *rows, int32_t first_row, int32_t count,
                                   size_t row_bytes);

/* Reads the document's rows in blocks of up to block_rows (at least 1) into
 * the callback. described, when not null, receives the description before
 * the first block (its size may be read from the callback) and again at the
 * end, its kind then that of the rows delivered. */
PSDHOST_API int32_t psdhost_read(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits,
                                 uint32_t flags, int32_t block_rows, PsdhostRowsCallback rows, void *user,
                                 PsdhostDocument *described, char *why, size_t why_size);

/* Fills row y (of the kind's layout) for a write; returns nonzero on success. */
typedef int (*PsdhostRowCallback)(void *user, int32_t y, uint8_t *row);

/* Writes a PackBits document of the kind's rows: BITMAP, GREY8 (a grey
 * document), INDEXED (with palette_size entries of palette) or RGB. The
 * callback may be asked for a row more than once. The document goes to a
 * temporary name beside path and replaces path only once whole. */
PSDHOST_API int32_t psdhost_write(PsdhostLibrary *library, const char *path, int32_t width, int32_t height,
                                  int32_t kind, const uint8_t *palette, int32_t palette_size,
                                  PsdhostRowCallback row, void *user, char *why, size_t why_size);

#ifdef __cplusplus
}
#endif

#endif /* PSDHOST_H */
