#include "host/document_transparency.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/big_endian.h"
#include "host/buffered_file.h"

namespace psdhost {

namespace {

constexpr int kAlphaIdentifiers = 1053;
constexpr int kMostBlocks = 4096;  // more are not a document anyone wrote

// Reads within [0, end) of the file only.
class BoundedReader {
public:
    BoundedReader(BufferedFile &file, int64_t end) : file_(file), end_(end) {}
    // The same file, read no further than end: one section of it.
    BoundedReader upTo(int64_t end) const { return BoundedReader(file_, std::min(end, end_)); }
    bool at(int64_t position, void *out, size_t count) {
        return position >= 0 && position + int64_t(count) <= end_ && file_.seek(uint64_t(position)) &&
               file_.read(out, count);
    }
    bool be32At(int64_t position, uint32_t &v) {
        uint8_t b[4];
        if (!at(position, b, 4)) return false;
        v = psdhost::be32(b);
        return true;
    }
    bool be16At(int64_t position, uint16_t &v) {
        uint8_t b[2];
        if (!at(position, b, 2)) return false;
        v = psdhost::be16(b);
        return true;
    }

private:
    BufferedFile &file_;
    int64_t end_;
};

// The alpha identifiers resource: one 32-bit identifier for each extra
// channel, 0 for transparency.
std::vector<uint32_t> alphaIdentifiers(BoundedReader r, int64_t start, int64_t end) {
    std::vector<uint32_t> ids;
    int64_t at = start;
    for (int block = 0; block < kMostBlocks && at + 12 <= end; ++block) {
        char signature[4];
        uint16_t id = 0;
        uint8_t nameLength = 0;
        if (!r.at(at, signature, 4) || std::memcmp(signature, "8BIM", 4) != 0 || !r.be16At(at + 4, id) ||
            !r.at(at + 6, &nameLength, 1))
            break;
        const int64_t sizeAt = at + 6 + ((1 + nameLength + 1) & ~1);  // the name is padded to an even size
        uint32_t size = 0;
        if (!r.be32At(sizeAt, size) || sizeAt + 4 + int64_t{size} > end) break;
        if (id == kAlphaIdentifiers) {
            for (uint32_t i = 0; i + 4 <= size && ids.size() < 64; i += 4) {
                uint32_t v = 0;
                if (!r.be32At(sizeAt + 4 + i, v)) break;
                ids.push_back(v);
            }
            return ids;
        }
        at = sizeAt + 4 + ((int64_t{size} + 1) & ~int64_t{1});
    }
    return ids;
}

// What the layer section says: a negative layer count, or a tagged block of
// merged transparency, marks the first extra channel as transparency.
bool layerSectionMarksTransparency(BoundedReader r, int64_t start, int64_t end) {
    uint32_t layerInfoLength = 0;
    if (!r.be32At(start, layerInfoLength)) return false;
    uint16_t count = 0;
    if (layerInfoLength >= 2 && r.be16At(start + 4, count) && static_cast<int16_t>(count) < 0) return true;
    const int64_t mask = start + 4 + int64_t{layerInfoLength};
    uint32_t maskLength = 0;
    if (!r.be32At(mask, maskLength)) return false;
    int64_t at = mask + 4 + int64_t{maskLength};
    for (int block = 0; block < kMostBlocks && at + 12 <= end; ++block) {
        char head[8];
        uint32_t length = 0;
        if (!r.at(at, head, 8) || (std::memcmp(head, "8BIM", 4) != 0 && std::memcmp(head, "8B64", 4) != 0) ||
            !r.be32At(at + 8, length))
            return false;
        for (const char *key : {"Mtrn", "Mt16", "Mt32"})
            if (std::memcmp(head + 4, key, 4) == 0) return true;
        at += 12 + ((int64_t{length} + 3) & ~int64_t{3});  // blocks are padded to four bytes
    }
    return false;
}

}  // namespace

Transparency transparencyOf(const std::string &path, const DocumentHeader &h) {
    Transparency t;
    if (h.mode != 3 || h.channels <= 3) return t;
    BufferedFile file;
    std::string why;
    if (!file.open(path, "rb", why)) return t;
    BoundedReader r(file, h.fileSize);
    const std::vector<uint32_t> ids = alphaIdentifiers(r.upTo(h.resourcesEnd), h.resourcesStart, h.resourcesEnd);
    const int extra = h.channels - 3;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == 0) {
            t.channel = h.channels - static_cast<int>(ids.size()) + static_cast<int>(i);
            return t;
        }
    }
    if (layerSectionMarksTransparency(r.upTo(h.layersEnd), h.layersStart, h.layersEnd)) {
        t.channel = 3;
        return t;
    }
    if (!ids.empty()) {
        t.savedSelections = true;
        return t;
    }
    // Nothing says otherwise: the last extra channel, as readers assume.
    t.channel = 3 + extra - 1;
    return t;
}

}  // namespace psdhost
