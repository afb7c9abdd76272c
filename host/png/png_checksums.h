// The checksums a PNG holds: the Adler-32 its zlib stream ends with, of
// each band's filtered rows, and every chunk's CRC-32. libdeflate's where
// the build has it, many times faster than zlib's (Adler-32 ten times).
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
// The same for CRC-32: crc is that of the bytes before (0 for none).
uint32_t crc32Of(uint32_t crc, const uint8_t *bytes, size_t count);

}  // namespace psdhost
