/*
 * Finds image resource bodies by walking a section block by block through bounds-checked reads,
 * each block's sizes giving the next one's position, until the section ends, the block limit is
 * reached or a block does not parse.
 */
#include "host/document/image_resources.h"

#include <cstring>

#include "psd/format.h"

namespace psdhost {

bool BoundedReader::at(int64_t position, void *out, size_t count) {
    return position >= 0 && position + int64_t(count) <= end_ && file_.seek(uint64_t(position)) &&
           file_.read(out, count);
}

bool BoundedReader::be32At(int64_t position, uint32_t &v) {
    uint8_t b[4];
    if (!at(position, b, 4)) return false;
    v = psd::readBe32(b);
    return true;
}

bool BoundedReader::be16At(int64_t position, uint16_t &v) {
    uint8_t b[2];
    if (!at(position, b, 2)) return false;
    v = psd::readBe16(b);
    return true;
}

void findResources(BoundedReader r, int64_t start, int64_t end, const uint16_t *ids, ResourceBody *found, size_t count) {
    int64_t at = start;
    for (int block = 0; block < kMostBlocks && at + 12 <= end; ++block) {
        char signature[4];
        uint16_t id = 0;
        uint8_t nameLength = 0;
        if (!r.at(at, signature, 4) || !psd::hasSignature(signature, psd::kBlockSignature) || !r.be16At(at + 4, id) ||
            !r.at(at + 6, &nameLength, 1))
            break;
        // The length byte counts towards the padding: an empty name takes 2 bytes, one of 3
        // characters 4, one of 4 characters 6.
        const int64_t sizeAt = at + 6 + ((1 + nameLength + 1) & ~1);  // the name is padded to an even size
        uint32_t size = 0;
        if (!r.be32At(sizeAt, size) || sizeAt + 4 + int64_t{size} > end) break;
        // An entry already filled is left alone, so the first of duplicate blocks wins.
        for (size_t i = 0; i < count; ++i)
            if (ids[i] == id && found[i].start < 0) found[i] = ResourceBody{sizeAt + 4, size};
        at = sizeAt + 4 + ((int64_t{size} + 1) & ~int64_t{1});
    }
}

}  // namespace psdhost
