// Deflate with Huffman codes alone, no matches: what a band of filtered
// photograph rows takes, in a fraction of the time zlib's general coder
// spends on it. Blocks of dynamic codes, each made from its own bytes'
// counts, so that any inflater reads the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace psdhost {

// Appends the bytes, deflated, to out: the last block final where last,
// else the stream left on a byte's boundary by an empty stored block, as
// zlib's sync flush leaves it, so that bands follow one another in one
// stream.
void huffmanDeflate(const uint8_t *bytes, size_t count, bool last, std::vector<uint8_t> &out);

}  // namespace psdhost
