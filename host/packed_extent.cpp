#include "host/packed_extent.h"

#include <vector>

#include "host/big_endian.h"
#include "host/buffered_file.h"
#include "psd/layout.h"
#include "psd/packbits.h"

namespace psdhost {

namespace {

// The last packed row read, which the file's end cuts short, still loads
// when the bytes there hold every packet it needs (writers end rows with a
// no-op byte that a truncated copy may lack), as the load decides it.
bool lastRowHoldsItsPackets(BufferedFile &file, const DocumentHeader &h, int64_t rowStart) {
    if (rowStart >= h.fileSize) return false;
    // Fewer than the row's entry, at most 65,535 bytes.
    std::vector<uint8_t> present(static_cast<size_t>(h.fileSize - rowStart));
    if (!file.seek(static_cast<uint64_t>(rowStart)) || !file.read(present.data(), present.size())) return false;
    const int64_t rowLength = psd::channelRowLength(h.depth, h.width);
    return psd::packedBytesNeeded(present.data(), static_cast<int32_t>(present.size()), rowLength) >= 0;
}

}  // namespace

int64_t packedRowsEnd(const std::string &path, const DocumentHeader &h, int64_t channels) {
    BufferedFile file;
    std::string why;
    if (!file.open(path, "rb", why) || !file.seek(static_cast<uint64_t>(h.dataStart))) return -1;
    // The caller checked that the table fits in the file, so its height and
    // channel count are bounded by the file's size.
    const int64_t tableEnd = h.dataStart + 2 * int64_t{h.channels} * h.height;
    int64_t end = tableEnd;
    uint16_t last = 0;
    std::vector<uint8_t> entries(2 * static_cast<size_t>(h.height));
    for (int64_t c = 0; c < channels; ++c) {
        if (!file.read(entries.data(), entries.size())) return -1;
        for (size_t i = 0; i < entries.size(); i += 2) end += last = be16(entries.data() + i);
    }
    return end <= h.fileSize || !lastRowHoldsItsPackets(file, h, end - last) ? end : h.fileSize;
}

}  // namespace psdhost
