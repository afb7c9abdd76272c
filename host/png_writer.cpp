// PNG written in bands deflated side by side. The rows of a band are
// filtered and deflated as one raw deflate stream ended with a sync flush
// (the last band with the stream's end), on a worker thread; bands are
// written in order behind one zlib header, and the stream's Adler-32 is
// joined from the bands' own. A band costs the deflate window it starts
// without, a few hundred bytes. At most one band a worker and one being
// filled are held: memory does not grow with the image.
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/buffered_file.h"
#include "host/png_checksums.h"
#include "host/png_filters.h"
#include "host/png_writer.h"
#include "psd/format.h"

namespace psdhost {

namespace {

using Bytes = std::vector<uint8_t>;

// Half a mebibyte: a 2048 x 1,024 picture already has a band for each of
// eight workers, so that memory is the same at any height (bands of a
// mebibyte left the short picture's workers idle, 8.7 MiB less than a tall
// one's); each band more costs a few hundred bytes of file.
constexpr size_t kBandBytes = 1 << 19;
constexpr size_t kIdatLimit = 1 << 30;  // chunk lengths are 31-bit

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

Way onlyWay(Compression c) { return Way{c, c, false}; }

// Measured on 4096 x 4096 pictures against a default encoder's size.
// Photographs and grey: every row filter with run-length deflate at level 1
// is as small in a fraction of the time. Bitmap rows are packed pixels,
// which filters only scramble: no filter at level 2. Palette indexes depend
// on the palette's order. Where near indexes are near colours, as median
// cut and ImageMagick's quantizer leave them, the filters make them small
// differences, which run-length deflate at level 1 takes in 0.6 to 0.8 x
// the time of level 2 unfiltered, at 0.66 to 0.92 x its size (0.17 x on a
// flat graphic). In any other order (an octree's, a web palette's, a
// shuffled one) filters only scramble them: 1.17 to 1.35 x larger. So each
// band of indexes takes the way its own rows call for.
Way defaultWay(ImageKind kind) {
    const Compression filteredRuns{1, Z_RLE, true}, unfiltered{2, Z_DEFAULT_STRATEGY, false};
    if (kind == ImageKind::Bitmap) return onlyWay(unfiltered);
    if (kind == ImageKind::Indexed) return Way{filteredRuns, unfiltered, true};
    return onlyWay(filteredRuns);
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
// pictures above, every band where the filtered runs were smaller stayed
// under 0.12, and all but two where they were larger were over 0.14.
bool smoothIndexes(uint64_t unfilteredSum, uint64_t filteredSum) { return filteredSum * 8 < unfilteredSum; }

int colourTypeOf(ImageKind kind) {
    switch (kind) {
    case ImageKind::Bitmap:
    case ImageKind::Grey: return 0;
    case ImageKind::GreyAlpha: return 4;
    case ImageKind::Indexed: return 3;
    case ImageKind::Rgb: return 2;
    case ImageKind::Rgba: return 6;
    }
    return 2;
}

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
    std::vector<z_stream> z;  // two a way: for its smooth and its rough compression
    std::vector<bool> started;
    ~WorkerScratch() {
        for (size_t i = 0; i < z.size(); ++i)
            if (started[i]) deflateEnd(&z[i]);
    }
};

class BandCompressor {
public:
    BandCompressor(size_t rowBytes, size_t bpp, std::vector<Way> ways)
        : rowBytes_(rowBytes), bpp_(bpp), ways_(std::move(ways)) {}

    void compress(Band &band, WorkerScratch &scratch) const {
        if (scratch.z.size() != 2 * ways_.size()) {
            scratch.z.assign(2 * ways_.size(), z_stream{});
            scratch.started.assign(2 * ways_.size(), false);
        }
        bool kept = false;
        band.failed = false;
        // Each way of filtering is worked out once a band, whichever ways share it.
        bool made[2] = {false, false};
        for (size_t w = 0; w < ways_.size(); ++w) {
            const bool rough = ways_[w].chooses && !smoothBand(band, scratch, made);
            const Compression &c = rough ? ways_[w].rough : ways_[w].smooth;
            if (!made[c.filtered]) filterBand(band, c.filtered, scratch);
            made[c.filtered] = true;
            const Bytes &filtered = c.filtered ? scratch.filtered : scratch.unfiltered;
            Bytes &out = kept ? scratch.trial : band.deflated;
            if (!deflateBand(filtered, band.last, 2 * w + rough, c, out, scratch)) {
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

private:
    // The rows through every filter tell: made here first where needed.
    bool smoothBand(const Band &band, WorkerScratch &scratch, bool (&made)[2]) const {
        if (!made[true]) filterBand(band, true, scratch);
        made[true] = true;
        return smoothIndexes(scratch.unfilteredSum, scratch.filteredSum);
    }

    const Bytes &filterBand(const Band &band, bool everyFilter, WorkerScratch &scratch) const {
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

    // Each band is a raw deflate stream of its own: a worker's stream for
    // each compression is reset between bands, not made again.
    static bool startStream(size_t stream, const Compression &c, WorkerScratch &scratch) {
        z_stream &z = scratch.z[stream];
        if (scratch.started[stream]) return deflateReset(&z) == Z_OK;
        z = z_stream{};
        scratch.started[stream] = deflateInit2(&z, c.level, Z_DEFLATED, -15, 8, c.strategy) == Z_OK;
        return scratch.started[stream];
    }

    static bool deflateBand(const Bytes &filtered, bool last, size_t stream, const Compression &c, Bytes &out,
                            WorkerScratch &scratch) {
        if (!startStream(stream, c, scratch)) return false;
        z_stream &z = scratch.z[stream];
        out.resize(deflateBound(&z, static_cast<uLong>(filtered.size())) + 64);
        z.next_in = const_cast<Bytef *>(filtered.data());
        z.avail_in = static_cast<uInt>(filtered.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        const bool ok = last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
        out.resize(out.size() - z.avail_out);
        return ok;
    }

    size_t rowBytes_, bpp_;
    std::vector<Way> ways_;
};

class PngWriter : public RowWriter {
public:
    PngWriter(std::string path, PngEffort effort, unsigned threads, PictureFacts facts)
        : path_(std::move(path)), effort_(effort), threads_(std::max(1u, threads)), facts_(std::move(facts)) {}
    ~PngWriter() override { stopWorkers(); }

    bool begin(const RowFormat &f, std::string &why) override {
        format_ = f;
        rowBytes_ = f.rowBytes();
        const size_t bpp = std::max<size_t>(1, static_cast<size_t>(f.channels()) * (f.bitDepth == 16 ? 2 : 1));
        compressor_ = std::make_unique<BandCompressor>(rowBytes_, f.kind == ImageKind::Bitmap ? 1 : bpp,
                                                       waysFor(f.kind, effort_));
        rowsPerBand_ = static_cast<int32_t>(std::max<size_t>(1, kBandBytes / std::max<size_t>(1, rowBytes_)));
        if (!file_.open(path_, "wb", why)) {
            why = "cannot open it for writing: " + why;
            return false;
        }
        startBand(Bytes(rowBytes_, 0));
        // No more workers than bands: a small picture's idle threads cost
        // their start and, at the end, the unmapping of their memory on
        // every core (a bitmap's four bands took 8 threads).
        const int64_t bands = (int64_t{f.height} + rowsPerBand_ - 1) / rowsPerBand_;
        const auto workers = static_cast<unsigned>(std::clamp<int64_t>(bands, 1, threads_));
        for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
        return writeHeader(why);
    }

    bool writeRow(const uint8_t *row, std::string &why) override {
        Band &band = *filling_;
        const uint8_t *source = row;
        if (format_.kind == ImageKind::Bitmap) {  // ours 1 is black, PNG's 0
            inverted_.resize(rowBytes_);
            for (size_t i = 0; i < rowBytes_; ++i) inverted_[i] = static_cast<uint8_t>(~row[i]);
            source = inverted_.data();
        }
        band.rows.insert(band.rows.end(), source, source + rowBytes_);
        ++band.rowCount;
        ++rowsTaken_;
        if (band.rowCount < rowsPerBand_ || rowsTaken_ == format_.height) return true;
        Bytes prior(band.rows.end() - static_cast<long>(rowBytes_), band.rows.end());
        if (!submit(why)) return false;
        startBand(std::move(prior));
        return true;
    }

    bool finish(std::string &why) override {
        filling_->last = true;
        if (!submit(why) || !drain(0, why)) return false;
        uint8_t adler[4];
        psd::writeBe32(adler, static_cast<uint32_t>(adler_));
        if (!writeChunk("IDAT", adler, 4) || !writeChunk("IEND", nullptr, 0) || !file_.close()) {
            why = "write failed";
            return false;
        }
        return true;
    }

private:
    bool writeChunk(const char *type, const uint8_t *data, size_t length) {
        uint8_t head[8];
        psd::writeBe32(head, static_cast<uint32_t>(length));
        std::memcpy(head + 4, type, 4);
        uint32_t crc = crc32Of(0, head + 4, 4);
        if (length > 0) crc = crc32Of(crc, data, length);
        uint8_t tail[4];
        psd::writeBe32(tail, static_cast<uint32_t>(crc));
        return file_.write(head, 8) && (length == 0 || file_.write(data, length)) && file_.write(tail, 4);
    }

    bool writeHeader(std::string &why) {
        static const uint8_t kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
        uint8_t ihdr[13];
        psd::writeBe32(ihdr, static_cast<uint32_t>(format_.width));
        psd::writeBe32(ihdr + 4, static_cast<uint32_t>(format_.height));
        ihdr[8] = static_cast<uint8_t>(format_.bitDepth);
        ihdr[9] = static_cast<uint8_t>(colourTypeOf(format_.kind));
        ihdr[10] = ihdr[11] = ihdr[12] = 0;
        bool ok = file_.write(kSignature, 8) && writeChunk("IHDR", ihdr, 13) && writeColourSpace() && writeResolution();
        if (format_.kind == ImageKind::Indexed) {
            Bytes plte;
            for (const Rgb &c : format_.palette) plte.insert(plte.end(), {c.red, c.green, c.blue});
            if (plte.empty()) plte.assign(3, 0);
            ok = ok && writeChunk("PLTE", plte.data(), plte.size());
        }
        // The zlib header: deflate with a 32 KiB window, the level's flag,
        // and the check bits that make it a multiple of 31.
        const int level = waysFor(format_.kind, effort_).back().rough.level;
        const int levelFlag = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
        uint8_t zlibHeader[2] = {0x78, static_cast<uint8_t>(levelFlag << 6)};
        zlibHeader[1] = static_cast<uint8_t>(zlibHeader[1] + (31 - (0x78 * 256 + zlibHeader[1]) % 31) % 31);
        ok = ok && writeChunk("IDAT", zlibHeader, 2);
        if (!ok) why = "write failed";
        return ok;
    }

    // The standard sRGB profile as the sRGB chunk (perceptual), any other
    // as iCCP: a name, a zero, compression method 0 and the zlib stream.
    bool writeColourSpace() {
        if (facts_.srgb) {
            const uint8_t perceptual = 0;
            return writeChunk("sRGB", &perceptual, 1);
        }
        if (facts_.iccProfile.empty()) return true;
        static const char kName[] = "ICC Profile";
        uLongf packed = compressBound(static_cast<uLong>(facts_.iccProfile.size()));
        Bytes chunk(sizeof kName + 1 + packed);
        std::memcpy(chunk.data(), kName, sizeof kName);  // with its terminating zero
        chunk[sizeof kName] = 0;
        if (compress2(chunk.data() + sizeof kName + 1, &packed, facts_.iccProfile.data(),
                      static_cast<uLong>(facts_.iccProfile.size()), 9) != Z_OK)
            return false;
        return writeChunk("iCCP", chunk.data(), sizeof kName + 1 + packed);
    }

    // Pixels per metre, as pHYs holds them.
    bool writeResolution() {
        if (facts_.ppiX <= 0 || facts_.ppiY <= 0) return true;
        uint8_t phys[9];
        psd::writeBe32(phys, static_cast<uint32_t>(facts_.ppiX / 0.0254 + 0.5));
        psd::writeBe32(phys + 4, static_cast<uint32_t>(facts_.ppiY / 0.0254 + 0.5));
        phys[8] = 1;  // the metre
        return writeChunk("pHYs", phys, sizeof phys);
    }

    // A band written out is filled again, its buffers kept: at most one a
    // worker and the one being filled ever exist.
    void startBand(Bytes prior) {
        std::unique_ptr<Band> band;
        if (spare_.empty()) {
            band = std::make_unique<Band>();
            band->rows.reserve(rowBytes_ * static_cast<size_t>(rowsPerBand_));
        } else {
            band = std::move(spare_.back());
            spare_.pop_back();
            Bytes rows = std::move(band->rows), deflated = std::move(band->deflated);
            *band = Band{};
            band->rows = std::move(rows);
            band->rows.clear();
            band->deflated = std::move(deflated);
        }
        band->index = nextIndex_++;
        band->prior = std::move(prior);
        filling_ = std::move(band);
    }

    // Queues the filling band; waits while every worker has one.
    bool submit(std::string &why) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            inFlight_.push_back(std::move(filling_));
            pending_.push_back(inFlight_.back().get());
        }
        changed_.notify_all();
        return drain(workers_.size(), why);
    }

    // Writes finished bands in order until at most `keep` are in flight.
    bool drain(size_t keep, std::string &why) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (inFlight_.size() > keep) {
            changed_.wait(lock, [this] { return inFlight_.front()->done; });
            std::unique_ptr<Band> band = std::move(inFlight_.front());
            inFlight_.pop_front();
            lock.unlock();
            if (band->failed) {
                why = band->outOfMemory ? "out of memory" : "the compressor failed";
                return false;
            }
            adler_ = band->index == 0 ? band->adler : adler32_combine(adler_, band->adler, band->filteredLength);
            for (size_t at = 0; at < band->deflated.size(); at += kIdatLimit) {
                const size_t n = std::min(kIdatLimit, band->deflated.size() - at);
                if (!writeChunk("IDAT", band->deflated.data() + at, n)) {
                    why = "write failed";
                    return false;
                }
            }
            spare_.push_back(std::move(band));
            lock.lock();
        }
        return true;
    }

    // A worker lets nothing escape: a failure of its own, running out of
    // memory among them, is its band's, which the writing thread reports.
    // Scratch is taken from a pool, the latest returned first, rather than
    // kept by each worker: when rows come slower than bands compress, one
    // worker after another takes a band, and each would keep scratch of
    // its own, more the more bands the picture has.
    void work() {
        for (;;) {
            Band *band = nullptr;
            std::unique_ptr<WorkerScratch> scratch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !pending_.empty() || stopping_; });
                if (pending_.empty()) return;
                band = pending_.front();
                pending_.pop_front();
                if (!scratchPool_.empty()) {
                    scratch = std::move(scratchPool_.back());
                    scratchPool_.pop_back();
                }
            }
            try {
                if (!scratch) scratch = std::make_unique<WorkerScratch>();
                compressor_->compress(*band, *scratch);
            } catch (const std::bad_alloc &) {
                band->failed = band->outOfMemory = true;
            } catch (...) {
                band->failed = true;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                band->done = true;
                if (scratch) scratchPool_.push_back(std::move(scratch));
            }
            changed_.notify_all();
        }
    }

    void stopWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread &t : workers_) t.join();
        workers_.clear();
    }

    std::string path_;
    PngEffort effort_;
    unsigned threads_;
    PictureFacts facts_;
    RowFormat format_;
    size_t rowBytes_ = 0;
    int32_t rowsPerBand_ = 1;
    int32_t rowsTaken_ = 0;
    int64_t nextIndex_ = 0;
    uLong adler_ = 1;
    Bytes inverted_;
    BufferedFile file_;
    std::unique_ptr<BandCompressor> compressor_;
    std::unique_ptr<Band> filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Band>> inFlight_;  // in file order
    std::deque<Band *> pending_;                   // not yet taken by a worker
    std::vector<std::unique_ptr<WorkerScratch>> scratchPool_;  // not in use by a worker
    std::vector<std::unique_ptr<Band>> spare_;      // written out, to be filled again
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

unsigned pngThreadsFor(unsigned cores) { return std::max(1u, std::min(cores, kMostPngThreads)); }

std::unique_ptr<RowWriter> pngWriter(const std::string &path, PngEffort effort, unsigned threads,
                                     const PictureFacts *facts) {
    return std::make_unique<PngWriter>(path, effort, threads, facts != nullptr ? *facts : PictureFacts{});
}

}  // namespace psdhost
