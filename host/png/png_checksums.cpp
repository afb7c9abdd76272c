/*
 * Both functions carry a running checksum on over count more bytes, through one libdeflate call
 * or, without that library, a loop of zlib calls.
 */
#include "host/png/png_checksums.h"

#if defined(PSD_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace psdhost {

#if defined(PSD_HAVE_LIBDEFLATE)
uint32_t adler32Of(uint32_t adler, const uint8_t *bytes, size_t count) {
    return libdeflate_adler32(adler, bytes, count);
}

uint32_t crc32Of(uint32_t crc, const uint8_t *bytes, size_t count) { return libdeflate_crc32(crc, bytes, count); }
#else
namespace {

// zlib takes a length of 32 bits a call.
template <typename Checksum>
uint32_t inParts(Checksum checksum, uint32_t value, const uint8_t *bytes, size_t count) {
    // With a count of 0 zlib isn't called and value comes back unchanged.
    while (count > 0) {
        // Capped before the cast, which would drop high bits: 2.5 GiB goes as 1, 1 and 0.5 GiB.
        const auto n = static_cast<uInt>(count > (size_t{1} << 30) ? (size_t{1} << 30) : count);
        value = static_cast<uint32_t>(checksum(value, bytes, n));
        bytes += n;
        count -= n;
    }
    return value;
}

}  // namespace

// An Adler-32 starts from 1, not 0.
uint32_t adler32Of(uint32_t adler, const uint8_t *bytes, size_t count) { return inParts(adler32, adler, bytes, count); }

uint32_t crc32Of(uint32_t crc, const uint8_t *bytes, size_t count) { return inParts(crc32, crc, bytes, count); }
#endif

}  // namespace psdhost
