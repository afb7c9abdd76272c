#include "host/layers/channel_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if PSD_HAVE_ZLIB
#include <zlib.h>
#endif

#include "host/system/windowed_reads.h"
#include "psd/format.h"
#include "psd/read/unpack_row.h"

namespace psdhost {

namespace {

constexpr uint16_t kZip = 2;
constexpr uint16_t kZipPredicted = 3;
constexpr size_t kEntriesAhead = 4096;
constexpr size_t kZipInput = 64 * 1024;
// Packed and raw rows are read a window at a time: a read a row cost more
// than the row's decoding (rows of runs are a few dozen bytes).
constexpr size_t kWindowBytes = 256 * 1024;

// The deltas of a predicted row undone: each sample is the sum of those
// before it (8 and 16 bits); 32-bit rows hold each sample's four bytes in
// four planes, the deltas running over the bytes of the whole row.
void undoPrediction(uint8_t *row, size_t samples, int depth, std::vector<uint8_t> &scratch) {
    if (depth == 16) {
        uint16_t previous = 0;
        for (size_t x = 0; x < samples; ++x) {
            previous = static_cast<uint16_t>(previous + psd::readBe16(row + 2 * x));
            row[2 * x] = static_cast<uint8_t>(previous >> 8);
            row[2 * x + 1] = static_cast<uint8_t>(previous);
        }
        return;
    }
    const size_t bytes = depth == 32 ? samples * 4 : samples;
    for (size_t i = 1; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
    if (depth != 32) return;
    scratch.assign(row, row + bytes);
    for (size_t x = 0; x < samples; ++x)
        for (size_t b = 0; b < 4; ++b) row[4 * x + b] = scratch[b * samples + x];
}

}  // namespace

// The decoder itself, with the zlib stream where the build has zlib.
class ChannelDecoder::Impl {
public:
    Impl(PositionedFile &file, const LayerChannel &channel, int64_t rows, int64_t rowBytes, int depth, bool large)
        : file_(file), at_(channel.start + 2), end_(channel.start + static_cast<int64_t>(channel.length)), rows_(rows),
          rowBytes_(rowBytes), depth_(depth), entryBytes_(psd::rowLengthEntryBytes(large ? 2 : 1)),
          window_(file, kWindowBytes) {}
    ~Impl() {
#if PSD_HAVE_ZLIB
        if (zipStarted_) inflateEnd(&zip_);
#endif
    }
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    bool start(std::string &why) {
        uint8_t word[2];
        if (file_.readAt(at_ - 2, word, 2) != 2) return fail(why, "its compression word is past the file's end");
        compression_ = psd::readBe16(word);
        switch (compression_) {
        case psd::PSD_COMPRESSION_RAW:
            if ((end_ - at_) / std::max<int64_t>(1, rowBytes_) < rows_) return fail(why, "its raw rows are cut short");
            return true;
        case psd::PSD_COMPRESSION_RLE:
            table_ = at_;
            data_ = at_ + rows_ * entryBytes_;
            if (data_ > end_) return fail(why, "its row-length table is cut short");
            packed_.resize(static_cast<size_t>(rowBytes_ + rowBytes_ / 128 + 16));
            return true;
        case kZip:
        case kZipPredicted: return startZip(why);
        default: return fail(why, "its compression " + std::to_string(compression_) + " is none the format has");
        }
    }

    // The next row into out (rowBytes bytes).
    bool nextRow(uint8_t *out) {
        if (row_ >= rows_) return false;
        bool ok = false;
        switch (compression_) {
        case psd::PSD_COMPRESSION_RAW: {
            const uint8_t *row = bytesAt(at_ + row_ * rowBytes_, static_cast<size_t>(rowBytes_));
            ok = row != nullptr;
            if (ok) std::memcpy(out, row, static_cast<size_t>(rowBytes_));
            break;
        }
        case psd::PSD_COMPRESSION_RLE: ok = nextPackedRow(out); break;
        default: ok = nextZipRow(out);
        }
        ++row_;
        return ok;
    }

private:
    static bool fail(std::string &why, const std::string &what) {
        why = what;
        return false;
    }

    // Invariant: row_ - firstEntry_ < the entries held, so the entry lies
    // in the block read; a row's bytes are read only up to the buffer,
    // which holds the longest packing a row can have.
    bool nextPackedRow(uint8_t *out) {
        const auto held = static_cast<int64_t>(entries_.size()) / entryBytes_;
        if (row_ < firstEntry_ || row_ >= firstEntry_ + held) {
            const int64_t count = std::min<int64_t>(kEntriesAhead, rows_ - row_);
            entries_.resize(static_cast<size_t>(count * entryBytes_));
            if (file_.readAt(table_ + row_ * entryBytes_, entries_.data(), entries_.size()) != entries_.size()) return false;
            firstEntry_ = row_;
        }
        const uint32_t length = psd::readRowLength(entries_.data() + (row_ - firstEntry_) * entryBytes_, entryBytes_);
        if (data_ + length > end_) return false;
        // Of a longer entry, which no real row makes, the bytes that can
        // hold the row's packets are read.
        const size_t wanted = std::min<size_t>(length, packed_.size());
        const uint8_t *packed = bytesAt(data_, wanted);
        data_ += length;
        if (packed == nullptr) return false;
        psd::unpackRow(packed, static_cast<int32_t>(wanted), out, 1, static_cast<int32_t>(rowBytes_));
        return true;
    }

    // The count bytes at position, all before the channel's end; null
    // where they are not. Invariant: a pointer returned has count bytes
    // after it.
    const uint8_t *bytesAt(int64_t position, size_t count) {
        size_t got = 0;
        const uint8_t *bytes = window_.bytesAt(position, count, end_, got);
        return got == count ? bytes : nullptr;
    }

#if PSD_HAVE_ZLIB
    bool startZip(std::string &why) {
        std::memset(&zip_, 0, sizeof zip_);
        if (inflateInit(&zip_) != Z_OK) return fail(why, "zlib cannot start");
        zipStarted_ = true;
        input_.resize(kZipInput);
        return true;
    }

    bool nextZipRow(uint8_t *out) {
        zip_.next_out = out;
        zip_.avail_out = static_cast<uInt>(rowBytes_);
        while (zip_.avail_out > 0) {
            if (zip_.avail_in == 0) {
                const auto count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(input_.size()), end_ - at_));
                if (count == 0) return false;
                if (file_.readAt(at_, input_.data(), count) != count) return false;
                at_ += static_cast<int64_t>(count);
                zip_.next_in = input_.data();
                zip_.avail_in = static_cast<uInt>(count);
            }
            const int status = inflate(&zip_, Z_NO_FLUSH);
            if (status == Z_STREAM_END && zip_.avail_out > 0) return false;
            if (status != Z_OK && status != Z_STREAM_END) return false;
        }
        if (compression_ == kZipPredicted)
            undoPrediction(out, static_cast<size_t>(rowBytes_ / (depth_ == 16 ? 2 : depth_ == 32 ? 4 : 1)), depth_,
                           scratch_);
        return true;
    }
    z_stream zip_;
    bool zipStarted_ = false;
#else
    bool startZip(std::string &why) { return fail(why, "this build has no zlib for its ZIP compression"); }
    bool nextZipRow(uint8_t *) { return false; }
#endif

    PositionedFile &file_;
    int64_t at_, end_;
    int64_t rows_, rowBytes_;
    int depth_;
    int32_t entryBytes_;
    uint16_t compression_ = 0;
    int64_t row_ = 0;
    int64_t table_ = 0, data_ = 0, firstEntry_ = 0;
    std::vector<uint8_t> entries_, packed_, input_, scratch_;
    WindowedReads window_;
};


ChannelDecoder::ChannelDecoder(PositionedFile &file, const LayerChannel &channel, int64_t rows, int64_t rowBytes,
                               int depth, bool large)
    : impl_(std::make_unique<Impl>(file, channel, rows, rowBytes, depth, large)) {}

ChannelDecoder::~ChannelDecoder() = default;

bool ChannelDecoder::start(std::string &why) { return impl_->start(why); }

bool ChannelDecoder::nextRow(uint8_t *out) { return impl_->nextRow(out); }

}  // namespace psdhost
