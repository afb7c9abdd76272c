/* A host written against the 1.0 header, whose records had no size field,
 * linked as it was then (against a library exporting the 1.0 calls at
 * PSDHOST_1) and run against this library: describe, read and write must
 * work as they did. Exit 0 when they do; each failure says what broke. */
#include <stdio.h>
#include <string.h>

#include "psdhost-1.0.h"

static int rows_seen;
static uint8_t first_row[16];

static int take(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t row_bytes) {
    (void)user;
    if (first == 0 && row_bytes <= sizeof first_row) memcpy(first_row, rows, row_bytes);
    rows_seen += count;
    return 1;
}

static int grey_row(void *user, int32_t y, uint8_t *row) {
    (void)user;
    for (int x = 0; x < 7; ++x) row[x] = (uint8_t)(x * 30 + y);
    return 1;
}

#define CHECK(what)                                   \
    do {                                              \
        if (!(what)) {                                \
            fprintf(stderr, "failed: %s\n", #what);   \
            return 1;                                 \
        }                                             \
    } while (0)

int main(int argc, char **argv) {
    char why[256];
    CHECK(argc == 2);
    PsdhostLibrary *library = psdhost_load(NULL, why, sizeof why);
    CHECK(library != NULL);
    PsdhostLimits limits;
    psdhost_default_limits(&limits);
    CHECK(limits.max_pixels == 268435456u && limits.allow_oversize == 0);
    CHECK(psdhost_write(library, argv[1], 7, 5, PSDHOST_GREY8, NULL, 0, grey_row, NULL, why, sizeof why) == PSDHOST_OK);
    PsdhostDocument d;
    memset(&d, 0x55, sizeof d);
    CHECK(psdhost_describe(library, argv[1], &limits, &d, why, sizeof why) == PSDHOST_OK);
    CHECK(d.width == 7 && d.height == 5 && d.kind == PSDHOST_GREY8 && strcmp(d.colour_mode, "greyscale") == 0);
    PsdhostDocument during;
    CHECK(psdhost_read(library, argv[1], NULL, 0, 0, take, NULL, &during, why, sizeof why) == PSDHOST_OK);
    CHECK(rows_seen == 5 && during.width == 7 && first_row[1] == 30);
    limits.max_pixels = 10;
    CHECK(psdhost_describe(library, argv[1], &limits, &d, why, sizeof why) == PSDHOST_LIMIT);
    psdhost_unload(library);
    return 0;
}
