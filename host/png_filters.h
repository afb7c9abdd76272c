// PNG's five row filters, and the sums by which a writer picks one a row.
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

}  // namespace psdhost
