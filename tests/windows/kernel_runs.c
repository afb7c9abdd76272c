/* Reads a file through the kernel as a load does, in several runs side by
 * side with small reads, which the kernel reads ahead of on a thread of its
 * own: every read must give the file's own bytes. Prints the rounds passed
 * and failed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "filter/krn.h"

enum { kSize = 3000000 + 12345, kRounds = 4 };

static uint32_t next(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

/* 1 when every read of the round gave the file's bytes. */
static int readInRuns(const char *path, const uint8_t *file, int runs, uint32_t *rng) {
    int64_t at[4];
    uint8_t got[6000];
    FltFileHandle h = krnFileOpen(path, KRN_O_BINARY | KRN_O_RDONLY, 0);
    int ok = h >= 0;
    for (int r = 0; r < runs; ++r) at[r] = (int64_t)kSize * r / runs;
    for (int k = 0; ok && k < 100000; ++k) {
        int64_t *from = &at[k % runs];
        if (*from >= kSize) continue;
        const int32_t n = (int32_t)(1 + next(rng) % sizeof got);
        const int64_t want = n < kSize - *from ? n : kSize - *from;
        if (krnFileSeek(h, (int32_t)*from, KRN_SEEK_SET) != *from) ok = 0;
        const int32_t read = krnFileRead(h, got, n);
        if (read != want || memcmp(got, file + *from, (size_t)read) != 0) ok = 0;
        *from += read;
    }
    if (h >= 0) krnFileClose(h);
    return ok;
}

int main(void) {
    const char *path = "kernel_runs.bin";
    uint8_t *file = malloc(kSize);
    uint32_t rng = 21;
    if (file == NULL) return 1;
    for (int i = 0; i < kSize; ++i) file[i] = (uint8_t)next(&rng);
    FILE *f = fopen(path, "wb");
    if (f == NULL || fwrite(file, 1, kSize, f) != kSize || fclose(f) != 0) return 1;
    int passed = 0, failed = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (readInRuns(path, file, 1 + round % 4, &rng))
            ++passed;
        else
            ++failed;
    }
    remove(path);
    free(file);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
