/* The host library's C interface: everything a host needs beyond the
 * filter's three entry points. It finds and loads the filter and the kernel
 * library the filter is linked with, describes a document before any pixel
 * work (or refuses it with a code and one line), reads its rows in the
 * document's own kind or as 8-bit RGB, with the white matte taken out where
 * transparency was matted, and saves rows to a document through a
 * temporary name that is renamed into place only when whole.
 *
 * Memory does not depend on the image's height: a read holds a block of
 * rows, a write a row. A read that takes the white out or converts colours
 * may decode on a thread of its own (and a ring of 1 MiB between the two),
 * but callbacks are always called on the thread that called the library.
 * Calls on different threads, for different files, run side by side on
 * one loaded library. No call throws; every one
 * returns a PsdhostStatus. Texts are written to the caller's `why` buffer
 * (which may be null), cut to its size and always ended with a zero byte.
 *
 * The promise of version 1 (libpsdhost.so.1, psdhost.dll): a host built
 * against any 1.x header keeps working with every later 1.y library. Calls
 * and enum values are only ever added. Every struct a caller hands the
 * library starts with its size in bytes, which the caller sets
 * (PsdhostDocument d = {.size = sizeof d}); the library reads and writes no byte
 * past it, so later versions add fields at the end. On ELF systems the
 * calls of the unreleased 1.0 header, whose structs had no size, keep their
 * own symbol version and behaviour. */
#ifndef PSDHOST_H
#define PSDHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* PSDHOST_VERSION_MAJOR, _MINOR, _PATCH and PSDHOST_VERSION_STRING */
#include "psdhost_version.h"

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
    PSDHOST_LARGE_DOCUMENT = 3, /* kept for 1.0 hosts: large documents (.psb) are read since 1.1 */
    PSDHOST_COLOUR_MODE = 4,    /* CMYK of fewer than 4 channels, or Lab where the library has no colour management */
    PSDHOST_UNSUPPORTED = 5,    /* a depth or channel layout that is not delivered (24 bits a channel) */
    PSDHOST_LIMIT = 6,          /* beyond the pixel or side limits */
    PSDHOST_DAMAGED = 7,        /* cut short, or its header contradicts the file */
    PSDHOST_WRITE_FAILED = 8,   /* the output could not be written whole */
    PSDHOST_STOPPED = 9,        /* the caller's callback stopped the work */
    PSDHOST_BAD_ARGUMENT = 10,  /* a null pointer, a kind or size that makes no sense */
    PSDHOST_NO_FILTER = 11,     /* the filter or its kernel library cannot be loaded */
    PSDHOST_NO_MEMORY = 12
} PsdhostStatus;

/* Which limit refused a document or a write (PsdhostDocument.limit). */
typedef enum PsdhostLimitKind {
    PSDHOST_WITHIN_LIMITS = 0,
    PSDHOST_SIDE_LIMIT = 1,  /* a side beyond 30,000 pixels: allow_oversize lifts it */
    PSDHOST_PIXEL_LIMIT = 2  /* more pixels than max_pixels */
} PsdhostLimitKind;

/* Row layouts, top row first, no padding:
 * BITMAP  (width + 7) / 8 bytes, first pixel in the high bit, 1 is black;
 * GREY8   a byte a pixel;       GREY16 a uint16_t a pixel, native byte order;
 * INDEXED a palette index a pixel;
 * RGB     red, green, blue;     RGBA   red, green, blue, alpha;
 * RGB16   red, green, blue as uint16_t, native byte order;
 * GREY_ALPHA grey, alpha (the white matte taken out as for RGBA);
 * RGBA16, GREY_ALPHA16 (since 1.2) their 16-bit forms, uint16_t samples,
 *         native byte order;
 * GREY_F32, RGB_F32, RGBA_F32, GREY_ALPHA_F32 (since 1.2) a 32-bit
 *         document's linear light as it stores it, float samples, native
 *         byte order, 1.0 white (PSDHOST_READ_STORED_LIGHT). */
typedef enum PsdhostKind {
    PSDHOST_BITMAP = 1,
    PSDHOST_GREY8 = 2,
    PSDHOST_GREY16 = 3,
    PSDHOST_INDEXED = 4,
    PSDHOST_RGB = 5,
    PSDHOST_RGBA = 6,
    PSDHOST_RGB16 = 7,
    PSDHOST_GREY_ALPHA = 8,
    PSDHOST_RGBA16 = 9,
    PSDHOST_GREY_ALPHA16 = 10,
    PSDHOST_GREY_F32 = 11,
    PSDHOST_RGB_F32 = 12,
    PSDHOST_RGBA_F32 = 13,
    PSDHOST_GREY_ALPHA_F32 = 14
} PsdhostKind;

typedef enum PsdhostTransparency {
    PSDHOST_OPAQUE = 0,              /* no transparency channel */
    PSDHOST_MATTED_OVER_WHITE = 1,   /* stored composited over white, as Photoshop stores it */
    PSDHOST_STORED_AS_IS = 2,        /* colours stored as they are, as ImageMagick stores them */
    PSDHOST_SAVED_SELECTIONS = 3,    /* extra channels are selections, not transparency */
    PSDHOST_NOT_DELIVERED = 4,       /* transparency in a channel the filter does not deliver */
    PSDHOST_NOT_EXAMINED = 5         /* transparency whose colours were not examined: a description does
                                        no pixel work, nor does a read that keeps the matte */
} PsdhostTransparency;

typedef struct PsdhostLimits {
    uint32_t size;          /* sizeof(PsdhostLimits), set by the caller */
    uint64_t max_pixels;    /* 0 lifts the limit */
    int32_t allow_oversize; /* nonzero: sides beyond 30,000 pixels too */
    const char *cmyk_profile; /* since 1.6: the press profile (an ICC file) of CMYK documents without a usable
                                 profile of their own; null for the default (Debian's libgs-common SWOP profile
                                 where it is installed, else the formula (1 - c)(1 - k)), "" for the formula.
                                 A named file that is no usable CMYK profile refuses a CMYK document with
                                 PSDHOST_BAD_ARGUMENT */
} PsdhostLimits;

typedef struct PsdhostDocument {
    uint32_t size;             /* sizeof(PsdhostDocument), set by the caller */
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
    int32_t limit;             /* a PsdhostLimitKind: the limit that refused the document */
    char profile_name[64];     /* the embedded colour profile's description; empty for none */
    uint32_t profile_size;     /* its size in bytes; 0 for none, or one left out (see notes) */
    int32_t profile_is_srgb;   /* nonzero for the standard sRGB profile */
    uint8_t *profile;          /* set by the caller: a buffer for the profile's bytes, or null */
    uint32_t profile_capacity; /* set by the caller: that buffer's size; the profile is copied when it fits */
    double resolution_x;       /* pixels per inch across; 0 for none */
    double resolution_y;       /* pixels per inch down */
    int32_t resolution_unit;   /* as the document shows it: 1 inches, 2 centimetres */
    int32_t alpha16_kind;      /* since 1.2: the kind a read with PSDHOST_READ_ALPHA16 delivers */
    char picture_colour[16];   /* since 1.5: the PNG psdhost_write_png (and psdtool convert) writes of it:
                                  "bitmap", "grey", "grey+alpha", "indexed", "rgb" or "rgba" */
    int32_t picture_bits;      /* since 1.5: that PNG's bits a sample: 1, 8 or 16 */
    char document_profile_name[64]; /* since 1.6: the profile the document embeds, named whether or not the
                                       picture keeps it (profile_name is the picture's own); empty for none */
    uint32_t document_profile_size; /* since 1.6: that profile's size in bytes; 0: the document embeds none */
} PsdhostDocument;

typedef struct PsdhostLibrary PsdhostLibrary;

/* The library's version, as PSDHOST_VERSION_STRING gives it (major.minor.patch): what
 * was loaded, where the macros say what was compiled against. */
PSDHOST_API const char *psdhost_version(void);

/* A status's meaning in a few words ("the document is damaged"); a
 * static text, valid for as long as the library is loaded. */
PSDHOST_API const char *psdhost_status_text(int32_t status);

/* The library's defaults: 268,435,456 pixels, sides up to 30,000. The
 * caller sets limits->size first. */
PSDHOST_API void psdhost_default_limits(PsdhostLimits *limits);

/* Loads the filter from filter_path, or where the environment variable
 * PSDHOST_FILTER says, or beside the program or this library, or where it
 * was installed; and the kernel library the filter itself is linked with.
 * Null with a reason on failure. */
PSDHOST_API PsdhostLibrary *psdhost_load(const char *filter_path, char *why, size_t why_size);
PSDHOST_API void psdhost_unload(PsdhostLibrary *library);
/* The files loaded; the texts stay valid until psdhost_unload. */
PSDHOST_API const char *psdhost_filter_path(const PsdhostLibrary *library);
PSDHOST_API const char *psdhost_kernel_path(const PsdhostLibrary *library);

/* Describes the document at path from what precedes its image data,
 * without pixel work, reading nothing more than 64 KiB past the image
 * data's start; limits may be null for the defaults. A packed document's
 * row-length table is checked as far as that: where it is longer, whether
 * the file holds every row is left to the read, and a note says so. On a
 * refusal, out holds what could be read and why the line. */
PSDHOST_API int32_t psdhost_describe(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits,
                                     PsdhostDocument *out, char *why, size_t why_size);

/* Flags of psdhost_read. */
#define PSDHOST_READ_RGB 1u        /* 8-bit RGB rows, or RGBA where there is transparency */
#define PSDHOST_READ_KEEP_MATTE 2u /* transparent colours as stored, the matte left in */
#define PSDHOST_READ_STOP_IS_OK 4u /* a callback's 0 means it has the rows it wants: PSDHOST_OK */
#define PSDHOST_READ_SRGB 8u       /* samples converted to sRGB from the document's colour profile, where the
                                      library has colour management; the description then says sRGB */
#define PSDHOST_READ_ALPHA16 16u   /* since 1.2: 16-bit documents' transparency too (RGBA16, GREY_ALPHA16);
                                      without it, as in 1.1, their alpha is left out (NOT_DELIVERED) */
#define PSDHOST_READ_STORED_LIGHT 32u /* since 1.2: 32-bit documents as the floats they store (the _F32 kinds),
                                         not encoded as sRGB; ignored with PSDHOST_READ_RGB */
#define PSDHOST_READ_FROM_LAYERS 128u /* since 1.4: the document drawn from its layers, not its merged image
                                         (RGBA or GREY_ALPHA of its depth, 32-bit light encoded; RGB and grey documents);
                                         a document saved without a composite is drawn so whatever the flags,
                                         its notes say so. PSDHOST_UNSUPPORTED where it cannot be drawn */

/* Receives count rows (of row_bytes bytes each, one after another) from
 * first_row on; returns nonzero to go on, 0 to stop the read. The rows
 * are the library's, valid only until the callback returns; row_bytes is
 * the kind's row (see PsdhostKind) for the document's width. */
typedef int (*PsdhostRowsCallback)(void *user, const uint8_t *rows, int32_t first_row, int32_t count,
                                   size_t row_bytes);

/* Reads the document's rows in blocks of up to block_rows (at least 1) into
 * the callback; every row has the kind the description announces, whatever
 * the flags. described, when not null, receives the description before the
 * first block (its size may be read from the callback) and again at the
 * end. A block_rows below 1 or an unknown flag is PSDHOST_BAD_ARGUMENT. A
 * callback's 0 ends the read with PSDHOST_STOPPED, or with PSDHOST_OK under
 * PSDHOST_READ_STOP_IS_OK. */
PSDHOST_API int32_t psdhost_read(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits,
                                 uint32_t flags, int32_t block_rows, PsdhostRowsCallback rows, void *user,
                                 PsdhostDocument *described, char *why, size_t why_size);

/* A document that is not a file of its own, for the _source calls: bytes
 * in memory, or a stream read to its end. Since 1.5, bytes are read where
 * they are, without a copy, through the kernel library's files in memory
 * (not on Windows); they must stay unchanged until the call returns. A
 * stream, and bytes where that cannot be, are kept in a temporary file
 * that no folder names (named, and removed on every way out, where a
 * system has no such files), since the filter opens documents by name; a
 * stream is taken only while its first bytes are a document's, and no
 * further than the pixel limit allows (eight bytes a pixel and 64 MiB for
 * what precedes the image). */
typedef size_t (*PsdhostStreamRead)(void *user, uint8_t *into, size_t most); /* 0 at the end */

typedef struct PsdhostSource {
    uint32_t size;            /* sizeof(PsdhostSource), set by the caller */
    const char *path;         /* a file by name; or null, and then: */
    const void *bytes;        /* a document in memory, length bytes long; or null, and then: */
    size_t length;
    PsdhostStreamRead read;   /* a stream, with its user pointer */
    void *user;
} PsdhostSource;

/* psdhost_describe and psdhost_read of any source. */
PSDHOST_API int32_t psdhost_describe_source(PsdhostLibrary *library, const PsdhostSource *source,
                                            const PsdhostLimits *limits, PsdhostDocument *out, char *why,
                                            size_t why_size);
PSDHOST_API int32_t psdhost_read_source(PsdhostLibrary *library, const PsdhostSource *source,
                                        const PsdhostLimits *limits, uint32_t flags, int32_t block_rows,
                                        PsdhostRowsCallback rows, void *user, PsdhostDocument *described, char *why,
                                        size_t why_size);

/* Since 1.3: where the caller keeps row y of a picture, row_bytes long (the
 * kind's row for the width), until the read returns; null stops the read. */
typedef uint8_t *(*PsdhostRowPlace)(void *user, int32_t y, size_t row_bytes);

/* Since 1.3: psdhost_read_source of the whole picture into rows the caller
 * keeps. place is asked where each row goes, in order, before the library
 * writes it, and may be asked again for a row the library changes after
 * the load; a null place ends the read with PSDHOST_STOPPED (or PSDHOST_OK
 * under PSDHOST_READ_STOP_IS_OK). Rows, flags and described are as
 * psdhost_read's. Since the library may come back to the rows, an 8-bit
 * transparent document whose white matte is taken out costs one load where
 * psdhost_read takes two: its rows are loaded as stored and checked as
 * they arrive, and the white is taken out in place once all are in. */
PSDHOST_API int32_t psdhost_read_into(PsdhostLibrary *library, const PsdhostSource *source,
                                      const PsdhostLimits *limits, uint32_t flags, PsdhostRowPlace place, void *user,
                                      PsdhostDocument *described, char *why, size_t why_size);

/* Since 1.2: the document's merged image as a PNG of its own kind (16-bit
 * samples as 16 bits, transparency as alpha without the white matte, the
 * profile and resolution kept), as psdtool convert writes one, the bands
 * deflated on `threads` threads (0: one for each processor the process may
 * use, up to eight; at most 256). Flags:
 * PSDHOST_READ_KEEP_MATTE, PSDHOST_READ_SRGB. The output is treated as
 * psdhost_write treats it: a file is replaced only once written whole. */
PSDHOST_API int32_t psdhost_write_png(PsdhostLibrary *library, const char *document, const char *png,
                                      const PsdhostLimits *limits, uint32_t flags, uint32_t threads, char *why,
                                      size_t why_size);

/* Fills row y for a write: the kind's row for the width (see PsdhostKind),
 * into the library's buffer of exactly that size; returns nonzero on
 * success. */
typedef int (*PsdhostRowCallback)(void *user, int32_t y, uint8_t *row);

/* Writes a PackBits document of the kind's rows: BITMAP, GREY8 (a grey
 * document), INDEXED (with palette_size entries of palette) or RGB, within
 * limits (null for the defaults). The callback may be asked for a row more
 * than once. Outputs are treated as cp treats them: a regular file is
 * replaced through a temporary name beside it only once whole, keeping its
 * mode; a link's target is replaced; a device or FIFO is written into. A
 * width or height below 1 is PSDHOST_BAD_ARGUMENT. */
PSDHOST_API int32_t psdhost_write(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits,
                                  int32_t width, int32_t height, int32_t kind, const uint8_t *palette,
                                  int32_t palette_size, PsdhostRowCallback row, void *user, char *why,
                                  size_t why_size);

/* Since 1.4: a layer of a document, as a layer panel shows it. */
typedef struct PsdhostLayer {
    uint32_t size;         /* sizeof(PsdhostLayer), set by the caller in the first record of an array */
    int32_t index;         /* its record's place in the file, 0 the bottom one: what psdhost_read_layer takes */
    int32_t parent;        /* the index of the group it lies in, or -1 at the top level */
    int32_t depth;         /* how many groups it lies in */
    char name[256];        /* UTF-8, cut before a character that does not fit */
    char kind[16];         /* "pixel", "group", "adjustment", "fill", "shape", "type" or "smartobject" */
    char blend_mode[8];    /* its four-character key ("norm", "mul "); a group's "pass" for pass-through */
    int32_t top, left, bottom, right; /* its bounds on the canvas, which they may reach past */
    int32_t opacity;       /* 0 to 255 */
    int32_t fill_opacity;  /* 0 to 255 */
    int32_t visible;
    int32_t clipping;      /* nonzero: clipped to the layer below it */
    int32_t has_pixels;    /* nonzero: psdhost_read_layer reads it */
    int32_t has_mask;      /* a user mask, of these bounds and this colour outside them (0 or 255) */
    int32_t mask_top, mask_left, mask_bottom, mask_right, mask_default;
    int32_t has_vector_mask;
    int32_t id;            /* the layer's id, or -1 where none is recorded */
    int32_t channels;      /* the channels its record lists, masks included */
} PsdhostLayer;

/* Since 1.4, a flag of psdhost_layers: every layer record in the file's
 * order, the bottom one first, the bounding dividers that end groups
 * included (kind "divider"), as readers that list records give them. */
#define PSDHOST_LAYERS_EVERY_RECORD 1u

/* Since 1.4: the document's layers, top first, each group before the layers
 * in it (as a layer panel lists them; flags: 0, or PSDHOST_LAYERS_EVERY_RECORD
 * for every record in the file's order), into the caller's array of capacity
 * records: each record is layers->size bytes after the one before, and is
 * filled up to that size. *count receives how many the document has; where
 * that is more than capacity, the first capacity are filled and the call
 * is made again with room for all. A document without layers has 0. A
 * damaged layer section gives the layers before the damage, PSDHOST_OK, and
 * why it stopped in why. No pixel is read, and the filter is not called. */
PSDHOST_API int32_t psdhost_layers(PsdhostLibrary *library, const PsdhostSource *source, uint32_t flags,
                                   PsdhostLayer *layers, int32_t capacity, int32_t *count, char *why,
                                   size_t why_size);
/* Since 1.4, a flag of psdhost_read_layer: the layer's user mask applied to its transparency. */
#define PSDHOST_READ_WITH_MASK 64u
/* Since 1.4: one layer's own pixels, by its index, as psdhost_read_source
 * reads the merged image: cropped to its bounds, its transparency as alpha
 * (its colours as stored, never over a matte), in the document's own kind
 * with alpha (RGBA, RGBA16, GREY_ALPHA, GREY_ALPHA16; CMYK and Lab as RGBA),
 * or 8-bit RGBA under PSDHOST_READ_RGB. described receives the layer's size
 * and kind. Flags: those of psdhost_read and PSDHOST_READ_WITH_MASK. A layer
 * without pixels of its own (a group, empty bounds) is PSDHOST_BAD_ARGUMENT,
 * one whose channels are damaged PSDHOST_DAMAGED. */
PSDHOST_API int32_t psdhost_read_layer(PsdhostLibrary *library, const PsdhostSource *source,
                                       const PsdhostLimits *limits, int32_t index, uint32_t flags, int32_t block_rows,
                                       PsdhostRowsCallback rows, void *user, PsdhostDocument *described, char *why,
                                       size_t why_size);

#ifdef __cplusplus
}

/* For C++ hosts: a record with its size set and every other field zero, as
 * C's {.size = sizeof d} makes it. */
template <typename Record> inline Record psdhost_record() {
    Record r{};
    r.size = sizeof r;
    return r;
}
#endif

#endif /* PSDHOST_H */
