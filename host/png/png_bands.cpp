#include "host/png/png_bands.h"

#include <utility>

#include "host/png/png_checksums.h"
#include "host/png/png_filters.h"
#include "host/png/huffman_deflate.h"

namespace psdhost {

// One way of compressing a band: a deflate level and strategy, and every
// row filter (chosen row by row) or none.
struct Compression {
    int level;
    int strategy;
    bool filtered;
};

// What a band is compressed with: one compression, or two that the band's
// own rows choose between (see smoothIndexes).
struct Way {
    Compression smooth;  // for a band whose rows the filters make small
    Compression rough;   // for any other band
    bool chooses = false;
};

namespace {

// zlib's run-length strategy takes every run of three bytes or more as a
// match, which costs more than three frequent literals do: on filtered
// rows with few runs, Huffman codes alone are as small (0.99 to 1.00 x on
// the photographs, 0.9 x on a quantized picture) in 0.75 x the time. A
// band of filtered rows with the strategy kRunsOrHuffman takes Huffman
// codes alone unless a tenth of its bytes continue a run of three: flat
// graphics, where Huffman codes alone were 1.5 to 97 x larger, have three
// quarters and more; the photographs 2 to 4 %.
constexpr int kRunsOrHuffman = -1;

int strategyFor(const Compression &c, const Bytes &filtered) {
    if (c.strategy != kRunsOrHuffman) return c.strategy;
    return bytesContinuingRuns(filtered.data(), filtered.size()) * 10 < filtered.size() ? Z_HUFFMAN_ONLY : Z_RLE;
}

Way onlyWay(Compression c) { return Way{c, c, false}; }

// Measured on 4096 x 4096 pictures against a default encoder's size.
// Photographs and grey: every row filter, then deflate at level 1 (Huffman
// codes alone or run-length, as above), is as small in a fraction of the
// time. Bitmap rows are packed pixels, which filters only scramble: no
// filter at level 2. Palette indexes depend on the palette's order. Where
// near indexes are near colours, as median cut and ImageMagick's quantizer
// leave them, the filters make them small differences, which run-length
// deflate at level 1 took in 0.6 to 0.8 x the time of level 2 unfiltered,
// at 0.66 to 0.92 x its size (0.17 x on a flat graphic). In any other
// order (an octree's, a web palette's, a shuffled one) filters only
// scramble them: 1.17 to 1.35 x larger. So each band of indexes takes the
// way its own rows call for.
Way defaultWay(ImageKind kind) {
    const Compression filteredLevel1{1, kRunsOrHuffman, true}, unfiltered{2, Z_DEFAULT_STRATEGY, false};
    if (kind == ImageKind::Bitmap) return onlyWay(unfiltered);
    if (kind == ImageKind::Indexed) return Way{filteredLevel1, unfiltered, true};
    return onlyWay(filteredLevel1);
}

// The ways a band is compressed, the smallest result kept: the default way
// alone, or for the smallest files the default and the strongest levels
// with and without filters, so that no band, and so no file, is ever larger
// than the default makes it.
std::vector<Way> waysFor(ImageKind kind, PngEffort effort) {
    std::vector<Way> ways{defaultWay(kind)};
    if (effort == PngEffort::Smallest) {
        ways.push_back(onlyWay({Z_BEST_COMPRESSION, Z_DEFAULT_STRATEGY, false}));
        ways.push_back(onlyWay({Z_BEST_COMPRESSION, Z_DEFAULT_STRATEGY, true}));
    }
    return ways;
}

// Whether a band of indexes is of a palette whose order the filters suit:
// their smallest sums under an eighth of the unfiltered rows'. On the
// pictures above, every band where the filtered rows deflated smaller
// stayed under 0.12, and all but two where they deflated larger were over
// 0.14.
bool smoothIndexes(uint64_t unfilteredSum, uint64_t filteredSum) { return filteredSum * 8 < unfilteredSum; }

// Each band is a raw deflate stream of its own: a worker's stream for each
// level and strategy is reset between bands, not made again. Null when
// zlib cannot make one.
z_stream *streamFor(int level, int strategy, WorkerScratch &scratch) {
    for (const auto &s : scratch.streams)
        if (s->level == level && s->strategy == strategy) return deflateReset(&s->z) == Z_OK ? &s->z : nullptr;
    auto made = std::make_unique<WorkerScratch::Stream>();
    made->level = level;
    made->strategy = strategy;
    made->started = deflateInit2(&made->z, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
    if (!made->started) return nullptr;
    scratch.streams.push_back(std::move(made));
    return &scratch.streams.back()->z;
}

// Huffman codes alone are the project's own coder; zlib's the rest.
bool deflateBand(const Bytes &filtered, bool last, int level, int strategy, Bytes &out, WorkerScratch &scratch) {
    if (strategy == Z_HUFFMAN_ONLY) {
        out.clear();
        huffmanDeflate(filtered.data(), filtered.size(), last, out);
        return true;
    }
    z_stream *z = streamFor(level, strategy, scratch);
    if (z == nullptr) return false;
    out.resize(deflateBound(z, static_cast<uLong>(filtered.size())) + 64);
    z->next_in = const_cast<Bytef *>(filtered.data());
    z->avail_in = static_cast<uInt>(filtered.size());
    z->next_out = out.data();
    z->avail_out = static_cast<uInt>(out.size());
    const int result = deflate(z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? result == Z_STREAM_END : result == Z_OK && z->avail_in == 0;
    out.resize(out.size() - z->avail_out);
    return ok;
}

}  // namespace

BandCompressor::BandCompressor(size_t rowBytes, size_t bpp, ImageKind kind, PngEffort effort)
    : rowBytes_(rowBytes), bpp_(bpp), ways_(waysFor(kind, effort)) {}

BandCompressor::~BandCompressor() = default;

int BandCompressor::headerLevel() const { return ways_.back().rough.level; }

void BandCompressor::compress(Band &band, WorkerScratch &scratch) const {
    bool kept = false;
    band.failed = false;
    // Each way of filtering is worked out once a band, whichever ways share it.
    bool made[2] = {false, false};
    for (const Way &way : ways_) {
        const Compression &c = way.chooses && !smoothBand(band, scratch, made) ? way.rough : way.smooth;
        if (!made[c.filtered]) filterBand(band, c.filtered, scratch);
        made[c.filtered] = true;
        const Bytes &filtered = c.filtered ? scratch.filtered : scratch.unfiltered;
        Bytes &out = kept ? scratch.trial : band.deflated;
        if (!deflateBand(filtered, band.last, c.level, strategyFor(c, filtered), out, scratch)) {
            band.failed = true;
            return;
        }
        if (kept && out.size() >= band.deflated.size()) continue;
        if (kept) std::swap(band.deflated, scratch.trial);
        kept = true;
        band.filteredLength = static_cast<uLong>(filtered.size());
        band.adler = adler32Of(1, filtered.data(), filtered.size());
    }
}

// The rows through every filter tell: made here first where needed.
bool BandCompressor::smoothBand(const Band &band, WorkerScratch &scratch, bool (&made)[2]) const {
    if (!made[true]) filterBand(band, true, scratch);
    made[true] = true;
    return smoothIndexes(scratch.unfilteredSum, scratch.filteredSum);
}

const Bytes &BandCompressor::filterBand(const Band &band, bool everyFilter, WorkerScratch &scratch) const {
    Bytes &filtered = everyFilter ? scratch.filtered : scratch.unfiltered;
    filtered.resize(band.rowCount * (rowBytes_ + 1));
    const uint8_t *prior = band.prior.data();
    if (everyFilter) scratch.unfilteredSum = scratch.filteredSum = 0;
    for (int32_t r = 0; r < band.rowCount; ++r) {
        const uint8_t *row = band.rows.data() + static_cast<size_t>(r) * rowBytes_;
        uint8_t *out = filtered.data() + static_cast<size_t>(r) * (rowBytes_ + 1);
        int type = 0;
        if (everyFilter) {
            const FilterSums sums = filterSums(row, prior, rowBytes_, bpp_);
            type = sums.best();
            scratch.unfilteredSum += sums.of[0];
            scratch.filteredSum += sums.of[type];
        }
        filterRow(type, row, prior, rowBytes_, bpp_, out);
        prior = row;
    }
    return filtered;
}

}  // namespace psdhost
