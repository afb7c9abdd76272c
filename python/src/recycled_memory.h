// Memory for whole images, kept for the next read once its array is freed.
//
// A fresh mapping of an image's size costs a page fault and a zeroed page
// for every few kilobytes, and on a virtual machine often the host's own
// fault as well; threads reading side by side spend more time on that than
// on decoding. Buffers handed back are kept (a few, up to a total) for a
// second, for a later read of a like size to reuse, and then unmapped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recycled {

// Memory of at least `bytes`, or a null data pointer if there is none. The
// capacity says how it was obtained and goes back with it.
struct Buffer {
    uint8_t *data = nullptr;
    size_t capacity = 0;
};

Buffer take(size_t bytes);
void giveBack(Buffer buffer);

// How many buffers, and how many bytes, are kept waiting for a read.
struct Kept {
    size_t buffers;
    size_t bytes;
};
Kept kept();

}  // namespace recycled
