// PNG's five row filters, the sums by which a writer picks one a row, and
// the runs in the filtered bytes by which it picks a deflate strategy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace psdhost {

constexpr int kPngFilters = 5;  // None, Sub, Up, Average, Paeth

// Row (n bytes) through filter `type` into out, the filter byte first; prior
// is the row above (zeros for the first row), bpp the bytes of one pixel,
// at least 1.
void filterRow(int type, const uint8_t *row, const uint8_t *prior, size_t n, size_t bpp, uint8_t *out);

// For each filter, the sum of its bytes read as signed numbers, |byte|: the
// usual heuristic, the filter of the smallest sum the one to keep.
struct FilterSums {
    uint64_t of[kPngFilters];
    // The smallest sum's filter, the lowest type among equal sums.
    int best() const;
};
FilterSums filterSums(const uint8_t *row, const uint8_t *prior, size_t n, size_t bpp);

// How many of n bytes continue a run of three or more equal ones (bytes i
// with i >= 2 equal to both bytes before): what run-length deflate can take
// as matches.
size_t bytesContinuingRuns(const uint8_t *bytes, size_t n);

}  // namespace psdhost
