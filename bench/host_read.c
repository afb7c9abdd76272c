/* The host library's in-process load of a document into one C buffer of
 * the whole image, timed: the anchor the Python package's read is held to.
 *
 *   host_read DOC.psd RUNS    prints the median milliseconds of RUNS reads */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <psdhost.h>

/* One buffer of the whole image, made on the first read and filled again
 * by the later ones, as a host that shows one picture after another does. */
struct Whole {
    uint8_t *pixels;
    size_t size;
    const PsdhostDocument *described;
};

static int take(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t row_bytes) {
    struct Whole *w = user;
    const size_t needed = (size_t)w->described->height * row_bytes;
    if (w->size < needed) {
        free(w->pixels);
        w->pixels = malloc(needed);
        w->size = w->pixels != NULL ? needed : 0;
    }
    if (w->pixels == NULL) return 0;
    memcpy(w->pixels + (size_t)first * row_bytes, rows, (size_t)count * row_bytes);
    return 1;
}

static int compare(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
    char why[512];
    if (argc != 3) return 2;
    PsdhostLibrary *library = psdhost_load(NULL, why, sizeof why);
    if (library == NULL) {
        fprintf(stderr, "host_read: %s\n", why);
        return 1;
    }
    const int runs = atoi(argv[2]);
    double *times = calloc((size_t)(runs > 0 ? runs : 1), sizeof *times);
    PsdhostDocument d = {.size = sizeof d};
    struct Whole whole = {NULL, 0, &d};
    for (int i = 0; i < runs; ++i) {
        struct timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        const int32_t status = psdhost_read(library, argv[1], NULL, 0, 1, take, &whole, &d, why, sizeof why);
        clock_gettime(CLOCK_MONOTONIC, &end);
        if (status != PSDHOST_OK) {
            fprintf(stderr, "host_read: %s\n", why);
            return 1;
        }
        times[i] = (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
    }
    free(whole.pixels);
    qsort(times, (size_t)runs, sizeof *times, compare);
    printf("%.3f\n", times[runs / 2]);
    free(times);
    psdhost_unload(library);
    return 0;
}
