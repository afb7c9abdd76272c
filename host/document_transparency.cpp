#include "host/document_transparency.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/buffered_file.h"
#include "host/image_resources.h"

namespace psdhost {

namespace {

constexpr uint16_t kAlphaIdentifiers = 1053;

// The alpha identifiers resource: one 32-bit identifier for each extra
// channel, 0 for transparency.
std::vector<uint32_t> alphaIdentifiers(BoundedReader r, int64_t start, int64_t end) {
    std::vector<uint32_t> ids;
    const ResourceBody body = findResource(r, start, end, kAlphaIdentifiers);
    for (uint32_t i = 0; body.start >= 0 && i + 4 <= body.size && ids.size() < 64; i += 4) {
        uint32_t v = 0;
        if (!r.be32At(body.start + i, v)) break;
        ids.push_back(v);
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
