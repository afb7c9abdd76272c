#include "host/document/document_extent.h"

#include <algorithm>
#include <cstring>

#include "psd/format.h"

namespace psdhost {

namespace {

// A header every reader refuses by itself: no version it reads, no depth,
// no pixels. It is not measured: a stream of it is kept to the ceiling.
constexpr uint64_t kFrontMatterRoom = uint64_t{64} << 20;
constexpr uint64_t kBytesAPixel = 8;

bool refusedByItself(const psd::PsdHeader &h) {
    return (h.version != 1 && h.version != psd::kLargeDocumentVersion) || h.width < 1 || h.height < 1 ||
           (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32);
}

}  // namespace

void DocumentExtent::expect(Next next, uint64_t at, unsigned size) {
    next_ = next;
    fieldAt_ = at;
    fieldSize_ = size;
    fieldFilled_ = 0;
}

// Every position below is a sum of numbers of at most 32 bits each (the
// layer section's 64-bit length is checked first) over a few fields, or a
// product of the header's sides, channels and depth checked not to wrap.
void DocumentExtent::fieldRead() {
    const uint64_t after = fieldAt_ + fieldSize_;
    switch (next_) {
    case Next::Header: {
        uint8_t raw[psd::kHeaderSize];
        std::memcpy(raw, field_, sizeof raw);
        const psd::PsdHeader h = psd::decodeHeader(raw);
        if (!psd::hasPsdSignature(h) || refusedByItself(h)) {
            next_ = Next::Nothing;  // not measured
            return;
        }
        version_ = h.version;
        // A count of 0 or less is read as one channel, as the readers place channel 0.
        channels_ = static_cast<uint64_t>(std::max<int16_t>(1, h.channels));
        height_ = h.height;
        rowBytes_ = static_cast<uint64_t>(psd::channelRowLength(h.depth, h.width));
        expect(Next::ResourcesLength, after + static_cast<uint32_t>(h.colorDataLength), 4);
        return;
    }
    case Next::ResourcesLength:
        expect(Next::LayersLength, after + psd::readBe32(field_),
               static_cast<unsigned>(psd::layerSectionLengthBytes(version_)));
        return;
    case Next::LayersLength: {
        const uint64_t length = fieldSize_ == 8 ? psd::readBe64(field_) : psd::readBe32(field_);
        if (length > (uint64_t{1} << 48)) {
            next_ = Next::Nothing;
            end_ = after;  // no file holds such a section: a reader finds it cut short
            return;
        }
        expect(Next::Compression, after + length, 2);
        return;
    }
    case Next::Compression: {
        const uint64_t rows = uint64_t{channels_} * height_;
        // Every word but raw's is read as packed rows, as the readers do.
        if (psd::readBe16(field_) != psd::PSD_COMPRESSION_RAW) {
            rowsLeft_ = rows;
            expect(Next::RowLength, after, static_cast<unsigned>(psd::rowLengthEntryBytes(version_)));
            return;
        }
        next_ = Next::Nothing;
        // Planes too large for 64 bits to hold their end leave it unknown.
        if (rows <= (kUnknown - after) / rowBytes_) end_ = after + rows * rowBytes_;
        return;
    }
    case Next::RowLength:
    {
        // 2^31 rows of 32,767 channels of 2^32 bytes would wrap 64 bits: a
        // sum that would is left unknown.
        const uint32_t length = psd::readRowLength(field_, static_cast<int32_t>(fieldSize_));
        packed_ = packed_ > kUnknown - length ? kUnknown : packed_ + length;
        if (--rowsLeft_ > 0) {
            expect(Next::RowLength, after, fieldSize_);
            return;
        }
        next_ = Next::Nothing;
        if (packed_ <= kUnknown - 1 - after) end_ = after + packed_;
        return;
    }
    case Next::Nothing: return;
    }
}

void DocumentExtent::take(const uint8_t *bytes, size_t count) {
    while (count > 0 && next_ != Next::Nothing) {
        if (taken_ < fieldAt_) {
            const uint64_t skip = std::min<uint64_t>(count, fieldAt_ - taken_);
            taken_ += skip;
            bytes += skip;
            count -= static_cast<size_t>(skip);
            continue;
        }
        // taken_ is within the field: fieldFilled_ == taken_ - fieldAt_ < fieldSize_ <= sizeof field_.
        const size_t n = std::min<size_t>(count, fieldSize_ - fieldFilled_);
        std::memcpy(field_ + fieldFilled_, bytes, n);
        fieldFilled_ += static_cast<unsigned>(n);
        taken_ += n;
        bytes += n;
        count -= n;
        if (fieldFilled_ == fieldSize_) fieldRead();
    }
    taken_ += count;
}

StreamBound::StreamBound(const Limits &limits)
    : ceiling_(limits.maxPixels == 0 || limits.maxPixels > (DocumentExtent::kUnknown - kFrontMatterRoom) / kBytesAPixel
                   ? DocumentExtent::kUnknown
                   : limits.maxPixels * kBytesAPixel + kFrontMatterRoom) {}

size_t StreamBound::admit(const uint8_t *bytes, size_t count) {
    if (kept_ == 0 && count > 0)
        document_ = count >= static_cast<size_t>(psd::kSignatureSize) && psd::hasSignature(bytes, psd::kDocumentSignature);
    if (document_) extent_.take(bytes, count);
    const uint64_t most = document_ ? extent_.most() : DocumentExtent::kUnknown;
    // kept_ <= most holds before the block: a block past it was cut to it.
    const size_t keep = static_cast<size_t>(std::min<uint64_t>(count, most - kept_));
    cut_ = cut_ || keep < count;
    kept_ += keep;
    return keep;
}

std::string StreamBound::refusal() const {
    return "refused: the stream goes on past " + std::to_string(ceiling_) +
           " bytes, more than a document within the pixel limit holds";
}

}  // namespace psdhost
