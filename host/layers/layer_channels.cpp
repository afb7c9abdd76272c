#include "host/layers/layer_channels.h"

#include <algorithm>
#include <cstring>
#include <new>

#if PSD_HAVE_ZLIB
#include <zlib.h>
#endif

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

const LayerChannel *channelWithId(const Layer &layer, int16_t id) {
    for (const LayerChannel &c : layer.channels)
        if (c.id == id) return &c;
    return nullptr;
}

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

// One channel's rows in order, from its compression word on.
class ChannelDecoder {
public:
    ChannelDecoder(PositionedFile &file, const LayerChannel &channel, int64_t rows, int64_t rowBytes, int depth,
                   bool large)
        : file_(file), at_(channel.start + 2), end_(channel.start + static_cast<int64_t>(channel.length)), rows_(rows),
          rowBytes_(rowBytes), depth_(depth), entryBytes_(psd::rowLengthEntryBytes(large ? 2 : 1)) {}
    ~ChannelDecoder() {
#if PSD_HAVE_ZLIB
        if (zipStarted_) inflateEnd(&zip_);
#endif
    }
    ChannelDecoder(const ChannelDecoder &) = delete;
    ChannelDecoder &operator=(const ChannelDecoder &) = delete;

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

    // The count bytes at position, from the window read ahead, which is
    // read again from there when they are not all in it; null past the
    // file's end. Invariant: a pointer returned has count bytes of the
    // window after it.
    const uint8_t *bytesAt(int64_t position, size_t count) {
        if (position < windowStart_ || position + static_cast<int64_t>(count) > windowStart_ + windowLength_) {
            const int64_t left = end_ - position;
            const size_t size = static_cast<size_t>(std::min<int64_t>(std::max(kWindowBytes, count), left));
            if (size < count) return nullptr;
            window_.resize(size);
            windowLength_ = static_cast<int64_t>(file_.readAt(position, window_.data(), size));
            windowStart_ = position;
            if (windowLength_ < static_cast<int64_t>(count)) return nullptr;
        }
        return window_.data() + (position - windowStart_);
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
    std::vector<uint8_t> entries_, packed_, input_, scratch_, window_;
    int64_t windowStart_ = 0, windowLength_ = 0;
};

LayerChannelRows::LayerChannelRows(const std::string &path, const DocumentHeader &document, const Layer &layer,
                                   int colours, bool withMask)
    : file_(path), document_(document), layer_(layer), colours_(colours), withMask_(withMask),
      rowBytes_(psd::channelRowLength(document.depth, static_cast<int32_t>(layer.bounds.width()))) {}

LayerChannelRows::~LayerChannelRows() = default;

bool LayerChannelRows::locate(int32_t channels) {
    const bool large = document_.version == psd::kLargeDocumentVersion;
    const int64_t rows = layer_.bounds.height();
    decoders_.clear();
    for (int32_t c = 0; c < channels; ++c) {
        const int16_t id = c < colours_ ? static_cast<int16_t>(c) : kTransparencyChannel;
        const LayerChannel *channel = channelWithId(layer_, id);
        if (channel == nullptr || channel->start < 0) {
            if (channel != nullptr) {
                problem_ = "channel " + std::to_string(id) + " lies past the layer section's end";
                return false;
            }
            decoders_.push_back(nullptr);
            continue;
        }
        decoders_.push_back(std::make_unique<ChannelDecoder>(file_, *channel, rows, rowBytes_, document_.depth, large));
        if (!decoders_.back()->start(problem_)) {
            problem_ = "channel " + std::to_string(id) + ": " + problem_;
            return false;
        }
    }
    const LayerChannel *mask = channelWithId(layer_, kUserMaskChannel);
    const LayerBounds &b = layer_.userMask.bounds;
    maskApplied_ = withMask_ && layer_.userMask.present && !layer_.userMask.disabled();
    if (maskApplied_ && (b.width() > psd::kLargeDocumentSideLimit || b.height() > psd::kLargeDocumentSideLimit)) {
        problem_ = "its user mask's bounds are wider or taller than any document";
        return false;
    }
    // A mask of empty bounds is its default colour everywhere.
    if (maskApplied_ && mask != nullptr && mask->start >= 0 && b.width() > 0 && b.height() > 0) {
        const int64_t maskRowBytes = psd::channelRowLength(document_.depth, static_cast<int32_t>(b.width()));
        mask_ = std::make_unique<ChannelDecoder>(file_, *mask, b.height(), maskRowBytes, document_.depth, large);
        if (!mask_->start(problem_)) {
            problem_ = "its user mask: " + problem_;
            return false;
        }
        maskRow_.assign(static_cast<size_t>(maskRowBytes), 0);
    }
    return true;
}

bool LayerChannelRows::readChannelRow(int32_t channel, int32_t y, uint8_t *out) {
    const auto c = static_cast<size_t>(channel);
    if (c >= decoders_.size()) return false;
    if (decoders_[c] == nullptr) {
        // No such channel in the file: a colour is 0, transparency opaque.
        if (channel < colours_) {
            std::memset(out, 0, static_cast<size_t>(rowBytes_));
        } else if (document_.depth == 32) {
            for (int64_t x = 0; x < rowBytes_ / 4; ++x) std::memcpy(out + 4 * x, "\x3f\x80\x00\x00", 4);
        } else {
            std::memset(out, 0xFF, static_cast<size_t>(rowBytes_));
        }
    } else if (!decoders_[c]->nextRow(out)) {
        problem_ = "channel " + std::to_string(channel < colours_ ? channel : -1) + " is damaged at row " +
                   std::to_string(y);
        return false;
    }
    return channel < colours_ || !maskApplied_ || applyMask(y, out);
}

// The user mask's value over each pixel of the row (its default colour
// outside its bounds) scales the transparency. Invariant: a pixel's mask
// sample is read only where a mask row was read and its column lies inside
// the mask's bounds, so within maskRow_, of the bounds' width.
bool LayerChannelRows::applyMask(int32_t y, uint8_t *alpha) {
    const LayerMask &m = layer_.userMask;
    const int64_t canvasY = int64_t{layer_.bounds.top} + y;
    const int64_t maskY = canvasY - m.bounds.top;
    const bool rowInside = mask_ != nullptr && maskY >= 0 && maskY < m.bounds.height();
    while (rowInside && maskRowsRead_ <= maskY) {
        if (!mask_->nextRow(maskRow_.data())) {
            problem_ = "its user mask is damaged";
            return false;
        }
        ++maskRowsRead_;
    }
    const int64_t width = layer_.bounds.width();
    for (int64_t x = 0; x < width; ++x) {
        const int64_t maskX = int64_t{layer_.bounds.left} + x - m.bounds.left;
        const bool inside = rowInside && maskX >= 0 && maskX < m.bounds.width();
        const auto i = static_cast<size_t>(maskX);
        if (document_.depth == 16) {
            const uint32_t mv = inside ? psd::readBe16(&maskRow_[2 * i]) : m.defaultColour * 257u;
            const uint32_t av = psd::readBe16(alpha + 2 * x);
            const uint32_t v = (av * mv + 32767) / 65535;
            alpha[2 * x] = static_cast<uint8_t>(v >> 8);
            alpha[2 * x + 1] = static_cast<uint8_t>(v);
        } else if (document_.depth == 32) {
            float mv = m.defaultColour / 255.0f, av = 0;
            if (inside) {
                const uint32_t bits = psd::readBe32(&maskRow_[4 * i]);
                std::memcpy(&mv, &bits, 4);
            }
            uint32_t bits = psd::readBe32(alpha + 4 * x);
            std::memcpy(&av, &bits, 4);
            av *= mv;
            std::memcpy(&bits, &av, 4);
            for (int b = 0; b < 4; ++b) alpha[4 * x + b] = static_cast<uint8_t>(bits >> (24 - 8 * b));
        } else {
            const uint32_t mv = inside ? maskRow_[i] : m.defaultColour;
            alpha[x] = static_cast<uint8_t>((alpha[x] * mv + 127) / 255);
        }
    }
    return true;
}

}  // namespace psdhost
