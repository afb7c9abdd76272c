// PNG's row filters and their sums against the format's own formulas,
// written out plainly here: rows of every pixel size the writer meets, of
// lengths about the vectors' 32 bytes, with the extreme bytes that
// saturating arithmetic would get wrong; and the count of runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/png/png_filters.h"

namespace {

using Bytes = std::vector<uint8_t>;

int predictionOf(int type, int a, int b, int c) {
    switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
    }
}

Bytes referenceFilter(int type, const Bytes &row, const Bytes &prior, size_t bpp) {
    Bytes out{static_cast<uint8_t>(type)};
    for (size_t i = 0; i < row.size(); ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? prior[i - bpp] : 0;
        out.push_back(static_cast<uint8_t>(row[i] - predictionOf(type, a, prior[i], c)));
    }
    return out;
}

uint64_t referenceSum(const Bytes &filtered) {
    uint64_t sum = 0;
    for (size_t i = 1; i < filtered.size(); ++i) sum += std::abs(static_cast<int>(static_cast<int8_t>(filtered[i])));
    return sum;
}

// Random bytes, a third of them 0, 255 or near the middle.
Bytes rowOf(size_t n, uint32_t &seed) {
    static const uint8_t extremes[] = {0, 1, 127, 128, 129, 254, 255};
    Bytes row(n);
    for (uint8_t &b : row) {
        seed = seed * 1664525u + 1013904223u;
        b = (seed >> 24) % 3 == 0 ? extremes[(seed >> 8) % 7] : static_cast<uint8_t>(seed >> 16);
    }
    return row;
}

TEST(PngFilters, EveryFilterAndSumIsThePngFormulasOnEveryPixelSize) {
    uint32_t seed = 7;
    for (size_t bpp : {1, 2, 3, 4, 6, 8})
        for (size_t n : {size_t{1}, bpp, bpp + 31, bpp + 32, bpp + 33, size_t{64}, size_t{95}, size_t{1000}}) {
            if (n < bpp) continue;
            const Bytes row = rowOf(n, seed), prior = rowOf(n, seed);
            const psdhost::FilterSums sums = psdhost::filterSums(row.data(), prior.data(), n, bpp);
            int best = 0;
            uint64_t bestSum = 0;
            for (int type = 0; type < psdhost::kPngFilters; ++type) {
                SCOPED_TRACE(testing::Message() << "bpp " << bpp << ", " << n << " bytes, filter " << type);
                const Bytes expected = referenceFilter(type, row, prior, bpp);
                Bytes out(n + 1);
                psdhost::filterRow(type, row.data(), prior.data(), n, bpp, out.data());
                EXPECT_EQ(out, expected);
                EXPECT_EQ(sums.of[type], referenceSum(expected));
                if (type == 0 || referenceSum(expected) < bestSum) best = type, bestSum = referenceSum(expected);
            }
            EXPECT_EQ(sums.best(), best);
        }
}

// Where sums are equal the lowest filter is kept, as a row of zeros shows:
// every filter gives zeros.
TEST(PngFilters, EqualSumsKeepTheLowestFilter) {
    const Bytes zeros(100, 0);
    EXPECT_EQ(psdhost::filterSums(zeros.data(), zeros.data(), zeros.size(), 3).best(), 0);
}

// Runs of every length from one to forty, at every offset from the
// vectors' 32 bytes.
TEST(PngFilters, BytesContinuingRunsAreCountedAsThreeEqualInARow) {
    for (size_t offset = 0; offset < 40; ++offset) {
        Bytes bytes(offset, 7);
        uint8_t value = 0;
        for (size_t length = 1; length <= 40; ++length, ++value)
            bytes.insert(bytes.end(), length, static_cast<uint8_t>(value == 7 ? ++value : value));
        size_t expected = 0;
        for (size_t i = 2; i < bytes.size(); ++i) expected += bytes[i] == bytes[i - 1] && bytes[i - 1] == bytes[i - 2];
        EXPECT_EQ(psdhost::bytesContinuingRuns(bytes.data(), bytes.size()), expected) << "offset " << offset;
    }
    const uint8_t two[] = {5, 5};
    EXPECT_EQ(psdhost::bytesContinuingRuns(two, 2), 0u);
    EXPECT_EQ(psdhost::bytesContinuingRuns(two, 0), 0u);
}

}  // namespace
