/* psd_to_ppm: a Photoshop document to a binary PPM on standard output.
 *
 *   cc psd_to_ppm.c $(pkg-config --cflags --libs psdfilter) -o psd_to_ppm
 *   ./psd_to_ppm IN.psd > OUT.ppm
 *
 * Every kind of document comes out as 8-bit RGB; transparency is left out,
 * the picture shown over white as the document stores it. */
#include <stdio.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <psdhost.h>

struct Output {
    int32_t width;
    FILE *file;
};

/* Rows come a block at a time: RGB, or RGBA where the document has
 * transparency, whose alpha a PPM cannot hold. */
static int write_rows(void *user, const uint8_t *rows, int32_t first_row, int32_t count, size_t row_bytes) {
    const struct Output *out = user;
    const size_t channels = row_bytes / (size_t)out->width;
    (void)first_row;
    for (size_t i = 0; i < (size_t)count * (size_t)out->width; ++i)
        if (fwrite(rows + i * channels, 1, 3, out->file) != 3) return 0;
    return 1;
}

int main(int argc, char **argv) {
    char why[512];
    if (argc != 2) {
        fprintf(stderr, "usage: psd_to_ppm IN.psd > OUT.ppm\n");
        return 2;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); /* bytes as they are, no CR before LF */
#endif
    PsdhostLibrary *library = psdhost_load(NULL, why, sizeof why);
    if (library == NULL) {
        fprintf(stderr, "psd_to_ppm: %s\n", why);
        return 1;
    }
    PsdhostDocument document = {.size = sizeof document};
    int32_t status = psdhost_describe(library, argv[1], NULL, &document, why, sizeof why);
    if (status == PSDHOST_OK) {
        struct Output out = {document.width, stdout};
        printf("P6\n%d %d\n255\n", (int)document.width, (int)document.height);
        status = psdhost_read(library, argv[1], NULL, PSDHOST_READ_RGB | PSDHOST_READ_KEEP_MATTE, 64, write_rows,
                              &out, NULL, why, sizeof why);
    }
    if (status == PSDHOST_STOPPED || (status == PSDHOST_OK && fflush(stdout) != 0)) {
        status = PSDHOST_WRITE_FAILED;
        snprintf(why, sizeof why, "cannot write standard output");
    }
    if (status != PSDHOST_OK) fprintf(stderr, "psd_to_ppm: %s: %s\n", argv[1], why);
    psdhost_unload(library);
    return status == PSDHOST_OK ? 0 : 1;
}
