#include "host/rows/box_scaler.h"

#include <algorithm>

#include "host/system/avx2.h"

namespace psdhost {

namespace {

// A pixel of no alpha has no colour to give: colours are added weighted by
// their alpha, and alpha as it is, so that a transparent region's stored
// colour (black, white or anything) does not bleed into its edges.
void addRowOf(const uint8_t *row, uint64_t *current, uint64_t *next, uint32_t share, uint32_t rest, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, row += 4, current += 4, next += 4) {
        const uint32_t alpha = row[3];
        const uint32_t values[4] = {row[0] * alpha, row[1] * alpha, row[2] * alpha, alpha};
        for (int c = 0; c < 4; ++c) {
            current[c] += uint64_t{values[c]} * share;
            next[c] += uint64_t{values[c]} * rest;
        }
    }
}

#if defined(PSDHOST_AVX2)
// Eight samples at a time, where the compiler's own loop is not vectorised
// (at -O2): this loop is most of a thumbnail's work on its writer's thread.
// Returns the samples done, a multiple of eight.
PSDHOST_AVX2_FUNCTION size_t addSharedVectors(const uint8_t *row, uint32_t *sums, uint32_t share, size_t samples) {
    const __m256i weight = _mm256_set1_epi32(static_cast<int>(share));
    size_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + i)));
        __m256i *at = reinterpret_cast<__m256i *>(sums + i);
        _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), _mm256_mullo_epi32(bytes, weight)));
    }
    return i;
}
#endif

// sums[i] += row[i] x share. No sum leaves 32 bits: an output pixel's
// shares add up to its area's rows, at most 300,000 of 255.
void addShared(const uint8_t *row, uint32_t *sums, uint32_t share, size_t samples) {
    size_t i = 0;
#if defined(PSDHOST_AVX2)
    static const bool vectors = haveAvx2();
    if (vectors) i = addSharedVectors(row, sums, share, samples);
#endif
    for (; i < samples; ++i) sums[i] += row[i] * share;
}

void addRowOf(const uint8_t *row, uint32_t *current, uint32_t *next, uint32_t share, uint32_t rest, size_t samples) {
    addShared(row, current, share, samples);
    if (rest != 0) addShared(row, next, rest, samples);
}

uint8_t rounded(uint64_t sum, uint64_t count) { return static_cast<uint8_t>((sum + count / 2) / count); }

// The columns' sums into the output pixels they share.
template <int Channels, typename Sum>
void foldColumns(const Sum *columns, const std::vector<BoxScaler::Share> &shares, uint32_t unit, uint64_t *sums) {
    for (size_t x = 0; x < shares.size(); ++x, columns += Channels) {
        const BoxScaler::Share s = shares[x];
        uint64_t *first = sums + static_cast<size_t>(s.first) * Channels;
        for (int c = 0; c < Channels; ++c) first[c] += uint64_t{columns[c]} * s.weight;
        if (s.weight == unit) continue;
        for (int c = 0; c < Channels; ++c) first[Channels + c] += uint64_t{columns[c]} * (unit - s.weight);
    }
}

}  // namespace

// Source pixel i spans [i * outputs, (i + 1) * outputs), output pixel j
// [j * sources, (j + 1) * sources); as outputs <= sources, a source pixel
// meets at most two output pixels. In 64 bits: the products reach 300,000².
BoxScaler::Share BoxScaler::shareOf(int32_t source, int32_t sources, int32_t outputs) {
    const int64_t start = int64_t{source} * outputs;
    const auto first = static_cast<int32_t>(start / sources);
    const int64_t firstEnd = (int64_t{first} + 1) * sources;
    return Share{first, static_cast<uint32_t>(std::min<int64_t>(firstEnd, start + outputs) - start)};
}

BoxScaler::BoxScaler(int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight, int channels, RowOut out)
    : fromWidth_(fromWidth), fromHeight_(fromHeight), toWidth_(toWidth), toHeight_(toHeight), channels_(channels),
      out_(std::move(out)),
      // One output pixel more: a share of the last column's rest, always 0, lands there.
      sums_((static_cast<size_t>(toWidth) + 1) * static_cast<size_t>(channels), 0),
      row_(static_cast<size_t>(toWidth) * static_cast<size_t>(channels), 0) {
    const size_t samples = static_cast<size_t>(fromWidth) * static_cast<size_t>(channels);
    if (channels == 4) {
        currentWeighted_.assign(samples, 0);
        nextWeighted_.assign(samples, 0);
    } else {
        current_.assign(samples, 0);
        next_.assign(samples, 0);
    }
    columnShares_.reserve(static_cast<size_t>(fromWidth));
    for (int32_t x = 0; x < fromWidth_; ++x) columnShares_.push_back(shareOf(x, fromWidth_, toWidth_));
}

void BoxScaler::addRow(const uint8_t *row) {
    if (channels_ == 4)
        add(row, currentWeighted_, nextWeighted_);
    else
        add(row, current_, next_);
}

template <typename Sum> void BoxScaler::add(const uint8_t *row, std::vector<Sum> &current, std::vector<Sum> &next) {
    if (sourceRow_ >= fromHeight_) return;
    const Share s = shareOf(sourceRow_, fromHeight_, toHeight_);
    const auto rest = static_cast<uint32_t>(toHeight_) - s.weight;
    addRowOf(row, current.data(), next.data(), s.weight, rest, channels_ == 4 ? static_cast<size_t>(fromWidth_) : current.size());
    ++sourceRow_;
    // The output row is whole once the source rows reach its end.
    if (int64_t{sourceRow_} * toHeight_ >= (int64_t{outputRow_} + 1) * fromHeight_) emit(current, next);
}

template <typename Sum> void BoxScaler::emit(std::vector<Sum> &current, std::vector<Sum> &next) {
    const auto unit = static_cast<uint32_t>(toWidth_);
    switch (channels_) {
    case 3: foldColumns<3>(current.data(), columnShares_, unit, sums_.data()); break;
    case 4: foldColumns<4>(current.data(), columnShares_, unit, sums_.data()); break;
    default: foldColumns<1>(current.data(), columnShares_, unit, sums_.data()); break;
    }
    // An output pixel's shares add up to its area.
    const uint64_t area = uint64_t(fromWidth_) * uint64_t(fromHeight_);
    for (int32_t x = 0; x < toWidth_; ++x) {
        const size_t at = static_cast<size_t>(x) * channels_;
        if (channels_ == 4) {
            const uint64_t alpha = sums_[at + 3];
            for (int c = 0; c < 3; ++c) row_[at + c] = alpha == 0 ? 0 : rounded(sums_[at + c], alpha);
            row_[at + 3] = rounded(alpha, area);
            continue;
        }
        for (int c = 0; c < channels_; ++c) row_[at + c] = rounded(sums_[at + c], area);
    }
    out_(outputRow_++, row_.data());
    std::fill(sums_.begin(), sums_.end(), uint64_t{0});
    current.swap(next);
    std::fill(next.begin(), next.end(), Sum{0});
}

}  // namespace psdhost
