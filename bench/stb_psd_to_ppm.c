/* The anchor for psdtool's PSD to PPM: stb_image loads the document whole,
 * then the pixels are written as a PPM. */
#include <stdio.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PSD
#include <stb/stb_image.h>

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    int w = 0, h = 0, n = 0;
    stbi_uc *pixels = stbi_load(argv[1], &w, &h, &n, 3);
    if (pixels == NULL) return 1;
    FILE *out = fopen(argv[2], "wb");
    if (out == NULL) return 1;
    fprintf(out, "P6\n%d %d\n255\n", w, h);
    const size_t size = (size_t)w * (size_t)h * 3;
    const int ok = fwrite(pixels, 1, size, out) == size && fclose(out) == 0;
    stbi_image_free(pixels);
    return ok ? 0 : 1;
}
