// A PNG's bands: a band's rows filtered and deflated as one raw deflate
// stream, in the way that the picture's kind and the band's own rows call
// for (see png_bands.cpp), on whichever thread the writer gives it.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/png/png_effort.h"
#include "host/rows/row_format.h"

namespace psdhost {

using Bytes = std::vector<uint8_t>;

struct Band {
    int64_t index = 0;
    bool last = false;
    Bytes prior;   // the row above the band's first, zeros at the top
    Bytes rows;    // raw rows
    int32_t rowCount = 0;
    Bytes deflated;
    uLong adler = 1;
    uLong filteredLength = 0;
    bool done = false;
    bool failed = false;
    bool outOfMemory = false;  // failed for want of memory, on a worker where nothing may throw out
};

// What a worker keeps from band to band, so that after the first bands
// nothing is allocated again: memory stays what it was, however many bands
// the picture has (freed and allocated anew, the blocks of several threads
// leave the allocator holding more and more).
struct WorkerScratch {
    Bytes filtered;     // the rows through every filter, the smallest sum's kept
    Bytes unfiltered;   // with filter byte 0 before each row, when a way wants no filter
    Bytes trial;        // a way's deflated band, while another way's is kept
    // Of the band's rows through every filter: their sums unfiltered, and
    // the smallest ones (the filters kept).
    uint64_t unfilteredSum = 0, filteredSum = 0;
    // A deflate stream for each level and strategy used, reset between
    // bands; each in a place of its own, since zlib's state points back at it.
    struct Stream {
        int level = 0, strategy = 0;
        bool started = false;
        z_stream z{};
        Stream() = default;
        Stream(const Stream &) = delete;
        Stream &operator=(const Stream &) = delete;
        ~Stream() {
            if (started) deflateEnd(&z);
        }
    };
    std::vector<std::unique_ptr<Stream>> streams;
};

struct Compression;
struct Way;

class BandCompressor {
public:
    // rowBytes a row, bpp the bytes of a pixel (1 for a bitmap's packed rows).
    BandCompressor(size_t rowBytes, size_t bpp, ImageKind kind, PngEffort effort);
    ~BandCompressor();
    BandCompressor(const BandCompressor &) = delete;
    BandCompressor &operator=(const BandCompressor &) = delete;

    // Fills band.deflated, adler and filteredLength, or sets failed. Throws
    // only std::bad_alloc.
    void compress(Band &band, WorkerScratch &scratch) const;
    // The deflate level the zlib header names: the strongest of the ways.
    int headerLevel() const;

private:
    bool smoothBand(const Band &band, WorkerScratch &scratch, bool (&made)[2]) const;
    const Bytes &filterBand(const Band &band, bool everyFilter, WorkerScratch &scratch) const;

    size_t rowBytes_, bpp_;
    std::vector<Way> ways_;
};

}  // namespace psdhost
