/*
 * Carries a running Adler-32 over further bytes, in one call to libdeflate or in calls to zlib of
 * at most 1 GiB each.
 */
#include "host/adler32.h"

#if defined(PSD_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace psdhost {

uint32_t adler32Of(uint32_t adler, const uint8_t *bytes, size_t count) {
#if defined(PSD_HAVE_LIBDEFLATE)
    return libdeflate_adler32(adler, bytes, count);
#else
    // zlib takes a length of 32 bits a call.
    while (count > 0) {
        // Three GiB take three turns, each starting from the last one's checksum.
        const auto n = static_cast<uInt>(count > (size_t{1} << 30) ? (size_t{1} << 30) : count);
        adler = static_cast<uint32_t>(adler32(adler, bytes, n));
        bytes += n;
        count -= n;
    }
    return adler;
#endif
}

}  // namespace psdhost
