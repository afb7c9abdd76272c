#include "host/png/png_filters.h"

#include <cstdlib>

#include "host/system/avx2.h"

namespace psdhost {

namespace {

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Filter Type's byte of x, from its left neighbour a, the byte above b and
// the one above a, c. The filter is a template argument, so that no
// per-byte branch chooses it.
template <int Type>
uint8_t filtered(int x, int a, int b, int c) {
    int predicted = 0;
    if (Type == 1) predicted = a;
    if (Type == 2) predicted = b;
    if (Type == 3) predicted = (a + b) / 2;
    if (Type == 4) predicted = paeth(a, b, c);
    return static_cast<uint8_t>(x - predicted);
}

uint64_t signedSize(uint8_t f) { return f < 128 ? f : 256 - f; }

// Bytes [from, to) of a row, one at a time: the first pixel's (no left
// neighbour) and whatever the vectors leave at the end.
template <int Type>
void filterBytes(const uint8_t *row, const uint8_t *prior, size_t from, size_t to, size_t bpp, uint8_t *f) {
    for (size_t i = from; i < to; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? prior[i - bpp] : 0;
        f[i] = filtered<Type>(row[i], a, prior[i], c);
    }
}

void sumBytes(const uint8_t *row, const uint8_t *prior, size_t from, size_t to, size_t bpp, FilterSums &s) {
    for (size_t i = from; i < to; ++i) {
        const int x = row[i], a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        s.of[0] += signedSize(filtered<0>(x, a, b, c));
        s.of[1] += signedSize(filtered<1>(x, a, b, c));
        s.of[2] += signedSize(filtered<2>(x, a, b, c));
        s.of[3] += signedSize(filtered<3>(x, a, b, c));
        s.of[4] += signedSize(filtered<4>(x, a, b, c));
    }
}

#if PSDHOST_AVX2
// Asked of the processor once.
bool vectorsUsable() {
    static const bool usable = haveAvx2();
    return usable;
}

// Thirty-two bytes at a time, from bpp on, where every neighbour is in the
// row: the same bytes as filtered<Type>, in unsigned 8-bit arithmetic.
struct Neighbours {
    __m256i x, a, b, c;
};

PSDHOST_AVX2_FUNCTION inline Neighbours neighboursAt(const uint8_t *row, const uint8_t *prior, size_t i, size_t bpp) {
    return Neighbours{_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i - bpp)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prior + i)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prior + i - bpp))};
}

PSDHOST_AVX2_FUNCTION inline __m256i atMost(__m256i x, __m256i y) {  // x <= y, as 0xFF bytes
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x);
}

PSDHOST_AVX2_FUNCTION inline __m256i distance(__m256i x, __m256i y) {
    return _mm256_sub_epi8(_mm256_max_epu8(x, y), _mm256_min_epu8(x, y));
}

// Paeth's choice without 16-bit numbers: pa = |b - c| and pb = |a - c| fit a
// byte; pc = |(b - c) + (a - c)| is their sum where the two differences have
// the same sign, saturated at 255 (where the true pc is larger, pa and pb,
// at most 255, are still at most it), and their distance otherwise.
PSDHOST_AVX2_FUNCTION inline __m256i paethOf(const Neighbours &n) {
    const __m256i pa = distance(n.b, n.c), pb = distance(n.a, n.c);
    const __m256i bUp = atMost(n.c, n.b), aUp = atMost(n.c, n.a);
    const __m256i sameSign = _mm256_cmpeq_epi8(bUp, aUp);
    const __m256i pc = _mm256_blendv_epi8(distance(pa, pb), _mm256_adds_epu8(pa, pb), sameSign);
    const __m256i takeA = _mm256_and_si256(atMost(pa, pb), atMost(pa, pc));
    const __m256i bOrC = _mm256_blendv_epi8(n.c, n.b, atMost(pb, pc));
    return _mm256_blendv_epi8(bOrC, n.a, takeA);
}

template <int Type>
PSDHOST_AVX2_FUNCTION inline __m256i filteredVector(const Neighbours &n) {
    if (Type == 0) return n.x;
    if (Type == 1) return _mm256_sub_epi8(n.x, n.a);
    if (Type == 2) return _mm256_sub_epi8(n.x, n.b);
    if (Type == 3) {
        // avg_epu8 rounds up; the filter's average rounds down.
        const __m256i odd = _mm256_and_si256(_mm256_xor_si256(n.a, n.b), _mm256_set1_epi8(1));
        return _mm256_sub_epi8(n.x, _mm256_sub_epi8(_mm256_avg_epu8(n.a, n.b), odd));
    }
    return _mm256_sub_epi8(n.x, paethOf(n));
}

// |byte| read as signed is min(byte, 256 - byte); the sums gather in four
// 64-bit lanes.
PSDHOST_AVX2_FUNCTION inline __m256i signedSizes(__m256i f) {
    const __m256i size = _mm256_min_epu8(f, _mm256_sub_epi8(_mm256_setzero_si256(), f));
    return _mm256_sad_epu8(size, _mm256_setzero_si256());
}

// An unaligned store: 64-bit Windows compilers keep the stack 16-byte aligned only.
PSDHOST_AVX2_FUNCTION uint64_t laneTotal(__m256i v) {
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Returns where the vectors stopped.
template <int Type>
PSDHOST_AVX2_FUNCTION size_t filterVectors(const uint8_t *row, const uint8_t *prior, size_t n, size_t bpp, uint8_t *f) {
    size_t i = bpp;
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(f + i), filteredVector<Type>(neighboursAt(row, prior, i, bpp)));
    return i;
}

PSDHOST_AVX2_FUNCTION size_t sumVectors(const uint8_t *row, const uint8_t *prior, size_t n, size_t bpp, FilterSums &s) {
    __m256i sums[kPngFilters];
    for (__m256i &v : sums) v = _mm256_setzero_si256();
    size_t i = bpp;
    for (; i + 32 <= n; i += 32) {
        const Neighbours at = neighboursAt(row, prior, i, bpp);
        sums[0] = _mm256_add_epi64(sums[0], signedSizes(filteredVector<0>(at)));
        sums[1] = _mm256_add_epi64(sums[1], signedSizes(filteredVector<1>(at)));
        sums[2] = _mm256_add_epi64(sums[2], signedSizes(filteredVector<2>(at)));
        sums[3] = _mm256_add_epi64(sums[3], signedSizes(filteredVector<3>(at)));
        sums[4] = _mm256_add_epi64(sums[4], signedSizes(filteredVector<4>(at)));
    }
    for (int t = 0; t < kPngFilters; ++t) s.of[t] += laneTotal(sums[t]);
    return i;
}
PSDHOST_AVX2_FUNCTION size_t runVectors(const uint8_t *bytes, size_t n, size_t &count) {
    size_t i = 2;
    for (; i + 32 <= n; i += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + i));
        const __m256i one = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + i - 1));
        const __m256i two = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + i - 2));
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi8(here, one), _mm256_cmpeq_epi8(one, two));
        count += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(same))));
    }
    return i;
}
#endif

// The vectors' part where the processor has them and the row is long
// enough; the bytes before bpp and after the vectors one at a time.
template <int Type>
void filterRowAs(const uint8_t *row, const uint8_t *prior, size_t n, size_t bpp, uint8_t *out) {
    out[0] = static_cast<uint8_t>(Type);
    uint8_t *f = out + 1;
    size_t done = 0;
#if PSDHOST_AVX2
    if (vectorsUsable() && n >= bpp + 32) {
        filterBytes<Type>(row, prior, 0, bpp, bpp, f);
        done = filterVectors<Type>(row, prior, n, bpp, f);
    }
#endif
    filterBytes<Type>(row, prior, done, n, bpp, f);
}

}  // namespace

void filterRow(int type, const uint8_t *row, const uint8_t *prior, size_t n, size_t bpp, uint8_t *out) {
    switch (type) {
    case 1: return filterRowAs<1>(row, prior, n, bpp, out);
    case 2: return filterRowAs<2>(row, prior, n, bpp, out);
    case 3: return filterRowAs<3>(row, prior, n, bpp, out);
    case 4: return filterRowAs<4>(row, prior, n, bpp, out);
    default: return filterRowAs<0>(row, prior, n, bpp, out);
    }
}

int FilterSums::best() const {
    int best = 0;
    for (int t = 1; t < kPngFilters; ++t)
        if (of[t] < of[best]) best = t;
    return best;
}

FilterSums filterSums(const uint8_t *row, const uint8_t *prior, size_t n, size_t bpp) {
    FilterSums s{};
    size_t done = 0;
#if PSDHOST_AVX2
    if (vectorsUsable() && n >= bpp + 32) {
        sumBytes(row, prior, 0, bpp, bpp, s);
        done = sumVectors(row, prior, n, bpp, s);
    }
#endif
    sumBytes(row, prior, done, n, bpp, s);
    return s;
}

size_t bytesContinuingRuns(const uint8_t *bytes, size_t n) {
    size_t count = 0, i = 2;
#if PSDHOST_AVX2
    if (vectorsUsable()) i = runVectors(bytes, n, count);
#endif
    for (; i < n; ++i) count += bytes[i] == bytes[i - 1] && bytes[i - 1] == bytes[i - 2];
    return count;
}

}  // namespace psdhost
