#include "host/load/merged_image_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "host/load/planes_to_rows.h"
#include "host/system/positioned_file.h"
#include "host/system/windowed_reads.h"
#include "psd/format.h"
#include "psd/read/unpack_row.h"

namespace psdhost {

namespace {

// Each channel's window: the file read a 64 KiB at a time at most.
constexpr size_t kWindowBytes = 64 * 1024;

// Where one channel's next row is: its bytes, read through a window of
// its own (the channels' rows lie apart, each channel's in order), and a
// block of its table's entries read ahead, so that rows cost a read a
// window.
struct Cursor {
    explicit Cursor(PositionedFile &file) : window(file, kWindowBytes) {}
    int64_t table = 0;   // the channel's first entry
    int64_t data = 0;    // the next row's bytes
    int64_t firstRow = 0, rows = 0;  // the entries held: rows from firstRow
    std::vector<uint8_t> entries;
    WindowedReads window;
};

constexpr int64_t kEntriesAhead = 4096;

// The merged image's channels: raw rows one channel after another, or
// PackBits rows through the row-length table.
class MergedChannelRows : public ChannelRows {
public:
    MergedChannelRows(const std::string &path, const DocumentInfo &d)
        : file_(path), h_(d.header), entryBytes_(psd::rowLengthEntryBytes(h_.version)),
          rowLength_(psd::channelRowLength(h_.depth, h_.width)) {
        std::copy(std::begin(d.channelData), std::end(d.channelData), std::begin(channelData_));
        cursors_.reserve(kMaxChannelsRead);
        for (int c = 0; c < kMaxChannelsRead; ++c) cursors_.emplace_back(file_);
    }
    bool opened() const override { return file_.opened(); }

    bool locate(int32_t channels) override {
        if (rowLength_ <= 0) return false;
        // The longest packed row PackBits can make of a row is a header
        // byte every 128 bytes more; a version-1 entry may say up to
        // 65,535 bytes, as the filter reads them, so room for that too.
        const auto longest = static_cast<size_t>(rowLength_ + rowLength_ / 128 + 16);
        mostPacked_ = std::max<size_t>(longest, psd::kMaxRowLengthEntry);
        return h_.compression == psd::PSD_COMPRESSION_RAW || locateChannels(channels);
    }

private:
    // Each channel's rows start where the front matter's reading of the
    // table says the last one's end.
    bool locateChannels(int32_t channels) {
        for (int32_t c = 0; c < std::min(channels, kMaxChannelsRead); ++c) {
            if (channelData_[c] < 0) return false;
            cursors_[c].table = h_.dataStart + int64_t{entryBytes_} * c * h_.height;
            cursors_[c].data = channelData_[c];
        }
        return true;
    }

    // Row y's entry in channel c's table, reading a block ahead when y is
    // past the block held. Invariant: y - firstRow < rows, so the entry
    // lies inside the block read.
    bool entryOf(Cursor &cursor, int32_t y, uint32_t &length) {
        if (y < cursor.firstRow || y >= cursor.firstRow + cursor.rows) {
            const int64_t rows = std::min<int64_t>(kEntriesAhead, h_.height - y);
            cursor.entries.resize(static_cast<size_t>(rows * entryBytes_));
            if (file_.readAt(cursor.table + int64_t{y} * entryBytes_, cursor.entries.data(), cursor.entries.size()) !=
                cursor.entries.size())
                return false;
            cursor.firstRow = y;
            cursor.rows = rows;
        }
        length = psd::readRowLength(cursor.entries.data() + (y - cursor.firstRow) * entryBytes_, entryBytes_);
        return true;
    }

public:
    bool readChannelRow(int32_t c, int32_t y, uint8_t *out) override {
        if (c < 0 || static_cast<size_t>(c) >= cursors_.size()) return false;
        const auto wanted = static_cast<size_t>(rowLength_);
        Cursor &cursor = cursors_[static_cast<size_t>(c)];
        size_t got = 0;
        if (h_.compression == psd::PSD_COMPRESSION_RAW) {
            const int64_t at = h_.dataStart + (int64_t{c} * h_.height + y) * rowLength_;
            const uint8_t *row = cursor.window.bytesAt(at, wanted, INT64_MAX, got);
            if (got != wanted) return false;
            std::memcpy(out, row, wanted);
            return true;
        }
        uint32_t length = 0;
        if (!entryOf(cursor, y, length)) return false;
        // Of a longer entry, which no real row makes, the bytes that can hold
        // the row's packets are read, as the filter reads its rows; the row
        // is whole where its packets are in them.
        const size_t wantedBytes = std::min<size_t>(length, mostPacked_);
        const uint8_t *packed = cursor.window.bytesAt(cursor.data, wantedBytes, INT64_MAX, got);
        cursor.data += length;
        if (packed == nullptr || (got < length && psd::packedBytesNeeded(packed, static_cast<int32_t>(got), rowLength_) < 0))
            return false;
        psd::unpackRow(packed, static_cast<int32_t>(got), out, 1, static_cast<int32_t>(rowLength_));
        return true;
    }

private:
    PositionedFile file_;
    const DocumentHeader &h_;
    int32_t entryBytes_;
    int64_t rowLength_;
    int64_t channelData_[kMaxChannelsRead];
    std::vector<Cursor> cursors_;
    size_t mostPacked_ = 0;
};

}  // namespace

bool kindReadByTheLibrary(const DocumentHeader &h) {
    return (h.mode == psd::PSD_MODE_RGB && (h.depth == 16 || h.depth == 32) && h.channels >= 3) ||
           (h.mode == psd::PSD_MODE_GRAYSCALE && h.depth == 32) || h.mode == psd::PSD_MODE_DUOTONE ||
           h.mode == psd::PSD_MODE_MULTICHANNEL || (h.mode == psd::PSD_MODE_LAB && h.channels >= 3) ||
           (h.mode == psd::PSD_MODE_CMYK && h.channels >= 4) ||
           (h.mode == psd::PSD_MODE_GRAYSCALE && (h.depth == 8 || h.depth == 16) && h.channels >= 2);
}

bool readByTheLibrary(const DocumentHeader &h) {
    return h.version == psd::kLargeDocumentVersion || kindReadByTheLibrary(h);
}

// The bits a pixel of the rows the library delivers: duotone and
// multichannel documents as the grey of their first channel, Lab as 8-bit
// sRGB, CMYK as RGB of its depth, 32-bit light encoded into 16-bit
// samples, the rest as the filter would.
int32_t bitsPerPixelRead(const DocumentHeader &h) {
    if (h.depth == 32 && h.mode == psd::PSD_MODE_GRAYSCALE) return 16;
    if (h.depth == 32 && h.mode == psd::PSD_MODE_RGB) return h.channels >= 4 ? 64 : 48;
    switch (h.mode) {
    case psd::PSD_MODE_DUOTONE:
    case psd::PSD_MODE_MULTICHANNEL: return h.depth == 16 ? 16 : 8;
    case psd::PSD_MODE_LAB: return 24;
    case psd::PSD_MODE_CMYK: return h.depth == 16 ? 48 : 24;
    default: return psd::bitsPerPixelDelivered(h);
    }
}

DocumentInfo describeLargeDocument(const FrontMatter &front) {
    DocumentInfo d;
    const DocumentHeader &h = front.header;
    d.status = FLT_SUCCESS;
    d.info.formatId = FLT_FORMAT_PSD;
    d.info.width = h.width;
    d.info.height = h.height;
    d.info.bitsPerPixel = bitsPerPixelRead(h);
    // A padded row fits 64 bits whatever the header (2^31 pixels of 64 bits);
    // the image size is that times the height, kept to 32 bits without
    // the product ever being formed past them.
    // Invariant: row and rows are never negative, so neither is the product.
    const int64_t bits = std::max<int32_t>(0, d.info.bitsPerPixel);
    const int64_t row = h.width > 0 ? (int64_t{h.width} * bits + 31) / 32 * 4 : 0;
    const int64_t rows = h.height > 0 ? h.height : 0;
    d.info.imageSize = row == 0 ? 0 : rows > INT32_MAX / row ? INT32_MAX : static_cast<int32_t>(row * rows);
    d.info.fixedOne = 1;
    d.compressed = h.compression != psd::PSD_COMPRESSION_RAW;
    if (d.compressed) std::memcpy(d.info.compressionName, "Run Length", sizeof "Run Length");
    d.palette = front.palette;
    // Where each placed channel's packed rows start: after the table, then
    // where the last one's end (-1 where the table does not fit the file).
    const int64_t tableEnd = h.dataStart + int64_t{psd::rowLengthEntryBytes(h.version)} * h.channels * h.height;
    for (int c = 0; c < kMaxChannelsRead; ++c)
        d.channelData[c] = front.packedEnd[0] < 0 ? -1 : c == 0 ? tableEnd : front.packedEnd[c - 1];
    return d;
}

int32_t loadLargeDocument(const std::string &path, const DocumentInfo &d, RowWriter &writer, std::string &why) {
    try {
        MergedChannelRows channels(path, d);
        return loadChannelRows(channels, d, writer, why);
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NOMEM;
    }
}

}  // namespace psdhost
