#include "host/load/banded_load.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "host/load/planes_to_rows.h"
#include "host/system/cores.h"
#include "host/system/positioned_file.h"
#include "kernel/threads_available.h"
#include "psd/format.h"
#include "psd/packbits.h"
#include "psd/read/interleave_planes.h"
#include "psd/read/unpack_row.h"

namespace psdhost {

namespace {

constexpr unsigned kMostWorkers = 7;
constexpr int64_t kBandBytes = 128 * 1024;
constexpr int32_t kMostBandRows = 256;
constexpr size_t kTableBlock = 64 * 1024;

// Channels the filter delivers of the kinds read so: grey's first, RGB's
// three or four.
int32_t channelsDelivered(const DocumentInfo &d) {
    const DocumentHeader &h = d.header;
    if (h.compression != psd::PSD_COMPRESSION_RLE || h.depth != 8 || h.width <= 0 || h.height <= 0) return 0;
    if (h.mode == psd::PSD_MODE_GRAYSCALE && d.info.bitsPerPixel == 8 && !d.greyAlpha) return 1;
    if (h.mode == psd::PSD_MODE_RGB && (d.info.bitsPerPixel == 24 || d.info.bitsPerPixel == 32))
        return d.info.bitsPerPixel / 8;
    return 0;
}

struct Band {
    enum class State { Free, Decoding, Ready };
    State state = State::Free;
    int64_t index = -1;
    int32_t rowsWhole = 0;  // fewer than the band's rows where a row could not be read
    std::vector<uint8_t> rows;
};

// A worker's own buffers: each channel's packed bytes of a band, a packed
// row read alone, and the planes a row is decoded into.
struct Scratch {
    std::vector<std::vector<uint8_t>> packed;
    std::vector<uint8_t> row, planes;
};

class BandedLoad {
public:
    BandedLoad(const std::string &path, const DocumentInfo &d, int32_t channels, const BandChoices &choices)
        : file_(path), h_(d.header), channels_(channels), entryBytes_(psd::rowLengthEntryBytes(h_.version)),
          format_(formatOfLoad(d)), stride_(format_.rowBytes()) {
        // A row of the kinds read so is never empty (channelsDelivered asks
        // for a width); an empty one would read nothing (readTable).
        const int64_t rowBytes = std::max<int64_t>(1, static_cast<int64_t>(stride_));
        bandRows_ = choices.bandRows > 0 ? choices.bandRows
                                         : static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / rowBytes, 1, kMostBandRows));
        bands_ = (int64_t{h_.height} + bandRows_ - 1) / bandRows_;
        // The longest packed row PackBits makes of a row, or a version-1
        // entry's most, as the filter reads them.
        const int64_t longest = h_.width + h_.width / 128 + 16;
        mostPacked_ = std::max<int64_t>(longest, psd::kMaxRowLengthEntry);
        // A band's packed bytes of a channel are read at once where its rows
        // are no longer than PackBits makes them; rows whose entries say
        // more are read one by one.
        mostSpan_ = longest * bandRows_;
    }

    ~BandedLoad() { stopWorkers(); }

    // False where the table cannot be read whole: the filter's reading of
    // it, row by row, decides what such a document gives.
    bool readTable() {
        if (!file_.opened() || stride_ == 0) return false;
        const auto entries = static_cast<size_t>(channels_) * static_cast<size_t>(h_.height);
        lengths_.resize(entries);
        std::vector<uint8_t> block(kTableBlock);
        const size_t perBlock = kTableBlock / static_cast<size_t>(entryBytes_);
        for (size_t first = 0; first < entries; first += perBlock) {
            const size_t n = std::min(perBlock, entries - first);
            const size_t bytes = n * static_cast<size_t>(entryBytes_);
            if (file_.readAt(h_.dataStart + static_cast<int64_t>(first) * entryBytes_, block.data(), bytes) != bytes)
                return false;
            for (size_t i = 0; i < n; ++i) lengths_[first + i] = psd::readRowLength(block.data() + i * entryBytes_, entryBytes_);
        }
        locateBands();
        return true;
    }

    bool start(unsigned workers) {
        slots_.resize(static_cast<size_t>(workers) + 2);
        for (Band &band : slots_) band.rows.resize(static_cast<size_t>(bandRows_) * stride_);
        scratch_.resize(workers);
        for (Scratch &s : scratch_) {
            s.packed.assign(static_cast<size_t>(channels_), std::vector<uint8_t>(static_cast<size_t>(mostSpan_)));
            s.row.resize(static_cast<size_t>(mostPacked_));
            s.planes.resize(static_cast<size_t>(channels_) * static_cast<size_t>(h_.width));
        }
        for (unsigned w = 0; w < workers; ++w) {
            try {
                threads_.emplace_back([this, w] { work(scratch_[w]); });
            } catch (const std::system_error &) {
                break;
            }
        }
        return !threads_.empty();
    }

    // As the filter's row callback, a writer's exception is its failure.
    int32_t deliver(RowWriter &writer, std::string &why) {
        try {
            return deliverBands(writer, why);
        } catch (const std::bad_alloc &) {
            why = "out of memory";
        } catch (...) {
            why = "an unexpected failure in the row callback";
        }
        return kWriterFailed;
    }

private:
    // The writer begins with the first row, as with the filter's: a
    // document whose first row cannot be read gives it nothing.
    int32_t deliverBands(RowWriter &writer, std::string &why) {
        for (int64_t b = 0; b < bands_; ++b) {
            Band &band = slots_[static_cast<size_t>(b) % slots_.size()];
            {
                std::unique_lock<std::mutex> lock(m_);
                ready_.wait(lock, [&] { return band.index == b && band.state == Band::State::Ready; });
            }
            if (b == 0 && band.rowsWhole > 0 && !writer.begin(format_, why)) return kWriterFailed;
            for (int32_t r = 0; r < band.rowsWhole; ++r)
                if (!writer.writeRow(band.rows.data() + static_cast<size_t>(r) * stride_, why)) return kWriterFailed;
            if (band.rowsWhole < rowsOf(b)) return FLT_ERR_READ;
            {
                std::lock_guard<std::mutex> lock(m_);
                band.state = Band::State::Free;
                band.index = -1;
            }
            free_.notify_one();
        }
        return writer.finish(why) ? FLT_SUCCESS : kWriterFailed;
    }

    int32_t rowsOf(int64_t b) const {
        return static_cast<int32_t>(std::min<int64_t>(bandRows_, h_.height - b * bandRows_));
    }
    uint32_t lengthOf(int32_t c, int64_t y) const {
        return lengths_[static_cast<size_t>(c) * static_cast<size_t>(h_.height) + static_cast<size_t>(y)];
    }

    // Where each channel's rows of each band start: the packed rows follow
    // the whole table (every channel's entries, those not read too), each
    // channel's after the last one's, each row after the one before by its
    // entry, as the filter walks them.
    void locateBands() {
        starts_.resize(static_cast<size_t>(channels_) * static_cast<size_t>(bands_));
        int64_t at = h_.dataStart + int64_t{entryBytes_} * h_.channels * h_.height;
        for (int32_t c = 0; c < channels_; ++c)
            for (int64_t y = 0; y < h_.height; ++y) {
                if (y % bandRows_ == 0) starts_[static_cast<size_t>(c) * static_cast<size_t>(bands_) + static_cast<size_t>(y / bandRows_)] = at;
                at += lengthOf(c, y);
            }
    }

    void work(Scratch &s) {
        for (;;) {
            int64_t b = 0;
            Band *band = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_);
                free_.wait(lock, [&] {
                    return stopping_ || next_ >= bands_ || slots_[static_cast<size_t>(next_) % slots_.size()].state == Band::State::Free;
                });
                if (stopping_ || next_ >= bands_) return;
                b = next_++;
                band = &slots_[static_cast<size_t>(b) % slots_.size()];
                band->index = b;
                band->state = Band::State::Decoding;
            }
            band->rowsWhole = decodeBand(b, *band, s);
            {
                std::lock_guard<std::mutex> lock(m_);
                band->state = Band::State::Ready;
            }
            ready_.notify_one();
        }
    }

    // The band's rows decoded into it; the rows whole, counted from its first.
    int32_t decodeBand(int64_t b, Band &band, Scratch &s) {
        const int64_t y0 = b * bandRows_;
        const int32_t rows = rowsOf(b);
        int64_t spans[4] = {}, offsets[4] = {};
        for (int32_t c = 0; c < channels_; ++c) spans[c] = readSpan(c, b, y0, rows, s);
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t *out = band.rows.data() + static_cast<size_t>(r) * stride_;
            for (int32_t c = 0; c < channels_; ++c) {
                uint8_t *plane = channels_ == 1 ? out : s.planes.data() + static_cast<size_t>(c) * static_cast<size_t>(h_.width);
                if (!decodeRow(c, y0 + r, spans[c], offsets[c], plane, s)) return r;
                offsets[c] += lengthOf(c, y0 + r);
            }
            // Invariant: each plane holds the width's samples, and a row of
            // the format holds the width times the channels (formatOfLoad).
            if (channels_ > 1) {
                const int32_t counts[4] = {h_.width, h_.width, h_.width, h_.width};
                psd::interleavePlanes(s.planes.data(), h_.width, counts, channels_, out);
            }
        }
        return rows;
    }

    // Channel c's packed bytes of the band read at once, where they fit its
    // buffer: the bytes read (fewer at the file's end), or -1 where its rows
    // are to be read one by one. The workers allocate nothing.
    int64_t readSpan(int32_t c, int64_t b, int64_t y0, int32_t rows, Scratch &s) {
        int64_t span = 0;
        for (int32_t r = 0; r + 1 < rows; ++r) span += lengthOf(c, y0 + r);
        span += std::min<int64_t>(lengthOf(c, y0 + rows - 1), mostPacked_);
        if (span > mostSpan_) return -1;
        std::vector<uint8_t> &packed = s.packed[static_cast<size_t>(c)];
        const int64_t at = starts_[static_cast<size_t>(c) * static_cast<size_t>(bands_) + static_cast<size_t>(b)];
        return static_cast<int64_t>(file_.readAt(at, packed.data(), static_cast<size_t>(span)));
    }

    // Row y of channel c, offset bytes into the band's span of it. A row
    // the file's end cuts short decodes where the bytes there hold every
    // packet it needs, as the filter decodes it.
    bool decodeRow(int32_t c, int64_t y, int64_t span, int64_t offset, uint8_t *out, Scratch &s) {
        const uint32_t length = lengthOf(c, y);
        const auto wanted = static_cast<size_t>(std::min<int64_t>(length, mostPacked_));
        const uint8_t *packed = nullptr;
        size_t got = 0;
        if (span >= 0) {
            // Invariant: the span's bytes read fit the buffer (readSpan), and
            // the row's got bytes from offset lie within them; a row past
            // them has none, and points at the buffer's start.
            got = static_cast<size_t>(std::clamp<int64_t>(span - offset, 0, static_cast<int64_t>(wanted)));
            packed = s.packed[static_cast<size_t>(c)].data() + (got > 0 ? offset : 0);
        } else {
            const int64_t at = starts_[static_cast<size_t>(c) * static_cast<size_t>(bands_) +
                                       static_cast<size_t>(y / bandRows_)] + offset;
            got = file_.readAt(at, s.row.data(), wanted);
            packed = s.row.data();
        }
        if (got < length && psd::packedBytesNeeded(packed, static_cast<int32_t>(got), h_.width) < 0) return false;
        psd::unpackRow(packed, static_cast<int32_t>(got), out, 1, h_.width);
        return true;
    }

    void stopWorkers() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        free_.notify_all();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
    }

    PositionedFile file_;
    const DocumentHeader &h_;
    const int32_t channels_;
    const int32_t entryBytes_;
    const RowFormat format_;
    const size_t stride_;
    int32_t bandRows_ = 1;
    int64_t bands_ = 0;
    int64_t mostPacked_ = 0, mostSpan_ = 0;
    std::vector<uint32_t> lengths_;  // every row's entry of the channels read, channel by channel
    std::vector<int64_t> starts_;    // each channel's bands' first packed bytes, channel by channel
    std::vector<Band> slots_;        // band b decodes into slot b % slots
    std::vector<Scratch> scratch_;   // one a worker
    std::mutex m_;
    std::condition_variable free_, ready_;
    int64_t next_ = 0;  // the next band a worker takes
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A worker a processor but the caller's, and two on two: a worker's reads
// wait for the system's copies, which the other's decoding fills.
unsigned workersFor(const BandChoices &choices) {
    if (choices.workers != 0) return choices.workers;
    const unsigned cores = usableCores();
    return cores <= 1 ? 0 : std::clamp(cores - 1, 2u, kMostWorkers);
}

}  // namespace

int32_t loadInBands(const std::string &path, const DocumentInfo &d, RowWriter &writer, std::string &why,
                    const BandChoices &choices) {
    // Without threads (WebAssembly's build) there is nothing to gain.
    if (!krn::kThreadsAvailable) return kNotBanded;
    const int32_t channels = channelsDelivered(d);
    const unsigned workers = workersFor(choices);
    if (channels == 0 || workers == 0 || int64_t{d.header.width} * d.header.height * channels < choices.leastBytes)
        return kNotBanded;
    try {
        BandedLoad load(path, d, channels, choices);
        if (!load.readTable() || !load.start(workers)) return kNotBanded;
        return load.deliver(writer, why);
    } catch (const std::bad_alloc &) {
        return kNotBanded;
    }
}

}  // namespace psdhost
