// The Adler-32 a PNG's zlib stream ends with, of each band's filtered rows:
// libdeflate's where the build has it, ten times faster than zlib's.
// (libdeflate's deflate is faster than zlib's on palette and bitmap rows,
// but makes only complete streams, which bands cannot be joined from
// without inflating each again to find its last block: that walk made it
// slower than zlib at the same size.)
#pragma once

#include <cstddef>
#include <cstdint>

namespace psdhost {

// The checksum of count bytes after `adler`, that of the bytes before.
uint32_t adler32Of(uint32_t adler, const uint8_t *bytes, size_t count);

}  // namespace psdhost
