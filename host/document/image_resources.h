// Reading inside a document's sections, bounded by each section's length
// and a count of blocks, safe on hostile input: the image resources are
// blocks of "8BIM", an identifier, a padded name and a padded body.
#pragma once

#include <cstdint>
#include <string>

#include "host/system/buffered_file.h"

namespace psdhost {

// Reads within [0, end) of the file only.
class BoundedReader {
public:
    BoundedReader(BufferedFile &file, int64_t end) : file_(file), end_(end) {}
    // The same file, read no further than end: one section of it.
    BoundedReader upTo(int64_t end) const { return BoundedReader(file_, end < end_ ? end : end_); }
    bool at(int64_t position, void *out, size_t count);
    bool be32At(int64_t position, uint32_t &v);
    bool be16At(int64_t position, uint16_t &v);

private:
    BufferedFile &file_;
    int64_t end_;
};

constexpr int kMostBlocks = 4096;  // more are not a document anyone wrote

struct ResourceBody {
    int64_t start = -1;  // -1: the resource is not there
    uint32_t size = 0;
};

// The bodies of the first resources with these identifiers in [start,
// end), in one walk of the section: found[i] for ids[i].
void findResources(BoundedReader r, int64_t start, int64_t end, const uint16_t *ids, ResourceBody *found, size_t count);

}  // namespace psdhost
