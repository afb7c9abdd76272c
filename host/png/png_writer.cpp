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

#include "host/system/buffered_file.h"
#include "host/system/cores.h"
#include "host/colour/icc_profile.h"
#include "host/png/png_bands.h"
#include "host/png/png_checksums.h"
#include "host/png/png_writer.h"
#include "kernel/threads_available.h"
#include "psd/format.h"

namespace psdhost {

namespace {

// Half a mebibyte: a 2048 x 1,024 picture already has a band for each of
// eight workers, so that memory is the same at any height (bands of a
// mebibyte left the short picture's workers idle, and its memory below a
// tall one's); each band more costs a few hundred bytes of file.
constexpr size_t kBandBytes = 1 << 19;
constexpr size_t kIdatLimit = 1 << 30;  // chunk lengths are 31-bit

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

class PngWriter : public RowWriter {
public:
    PngWriter(std::string path, PngEffort effort, unsigned threads, PictureFacts facts)
        : path_(std::move(path)), effort_(effort), threads_(std::max(1u, threads)), facts_(std::move(facts)) {}
    ~PngWriter() override { stopWorkers(); }

    bool begin(const RowFormat &f, std::string &why) override {
        format_ = f;
        rowBytes_ = f.rowBytes();
        const size_t bpp = std::max<size_t>(1, static_cast<size_t>(f.channels()) * (f.bitDepth == 16 ? 2 : 1));
        compressor_ = std::make_unique<BandCompressor>(rowBytes_, f.kind == ImageKind::Bitmap ? 1 : bpp, f.kind, effort_);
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
        // Where no thread can be had, each band is deflated as it is handed in.
        const auto workers = static_cast<unsigned>(std::clamp<int64_t>(bands, 1, threads_));
        for (unsigned i = 0; i < workers && krn::kThreadsAvailable; ++i) workers_.emplace_back([this] { work(); });
        return writeHeader(why);
    }

    bool writeRow(const uint8_t *row, std::string &why) override {
        Band &band = *filling_;
        const uint8_t *source = row;
        if (format_.kind == ImageKind::Bitmap) {  // ours 1 is black, PNG's 0
            // The length and place in locals: a store of a byte might change
            // a member, so the loop would reload both at every byte.
            const size_t n = rowBytes_;
            inverted_.resize(n);
            uint8_t *inverted = inverted_.data();
            for (size_t i = 0; i < n; ++i) inverted[i] = static_cast<uint8_t>(~row[i]);
            source = inverted;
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
            why = file_.failure();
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
        const int level = compressor_->headerLevel();
        const int levelFlag = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
        uint8_t zlibHeader[2] = {0x78, static_cast<uint8_t>(levelFlag << 6)};
        zlibHeader[1] = static_cast<uint8_t>(zlibHeader[1] + (31 - (0x78 * 256 + zlibHeader[1]) % 31) % 31);
        ok = ok && writeChunk("IDAT", zlibHeader, 2);
        if (!ok) why = file_.failure();
        return ok;
    }

    // The standard sRGB profile as the sRGB chunk (perceptual), any other
    // as iCCP: a name, a zero, compression method 0 and the zlib stream.
    // A profile that does not describe the picture's own colours is left
    // out, as readers reject it (a description has said so where it came
    // from a document).
    bool writeColourSpace() {
        if (facts_.srgb) {
            const uint8_t perceptual = 0;
            return writeChunk("sRGB", &perceptual, 1);
        }
        const bool grey = samplesAreGrey(format_.kind);
        if (facts_.iccProfile.empty() ||
            (!(facts_.checked && facts_.checkedGrey == grey) && !profileUnfitFor(facts_.iccProfile, grey).empty()))
            return true;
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
            if (!workers_.empty()) pending_.push_back(inFlight_.back().get());
        }
        if (workers_.empty()) {  // no other thread to share the pool with
            std::unique_ptr<WorkerScratch> scratch;
            if (!scratchPool_.empty()) {
                scratch = std::move(scratchPool_.back());
                scratchPool_.pop_back();
            }
            compressBand(*inFlight_.back(), scratch);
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
                    why = file_.failure();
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
            compressBand(*band, scratch);
            changed_.notify_all();
        }
    }

    // Deflates the band, which is then done, whether or not it failed; the
    // scratch goes back to the pool.
    void compressBand(Band &band, std::unique_ptr<WorkerScratch> &scratch) {
        try {
            if (!scratch) scratch = std::make_unique<WorkerScratch>();
            compressor_->compress(band, *scratch);
        } catch (const std::bad_alloc &) {
            band.failed = band.outOfMemory = true;
        } catch (...) {
            band.failed = true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        band.done = true;
        if (scratch) scratchPool_.push_back(std::move(scratch));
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
    if (threads == 0) threads = pngThreadsFor(usableCores());
    return std::make_unique<PngWriter>(path, effort, threads, facts != nullptr ? *facts : PictureFacts{});
}

}  // namespace psdhost
