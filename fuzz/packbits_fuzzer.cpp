// PackBits both ways: any row packs within its bound and unpacks back to
// itself; any bytes unpack into an exactly sized row without a byte read or
// written outside it.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "psd/read/unpack_row.h"
#include "psd/write/pack_row.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto n = static_cast<int32_t>(size);
    auto row = std::make_unique<uint8_t[]>(size + 1);
    if (size > 0) std::memcpy(row.get(), data, size);
    auto packed = std::make_unique<uint8_t[]>(2 * size + 1);
    const int32_t length = psd::packRow(row.get(), n, packed.get());
    if (length < 0 || length > psd::packedLengthBound(n) || (n > 0 && length > 2 * n)) std::abort();
    auto back = std::make_unique<uint8_t[]>(size + 1);
    if (psd::unpackRow(packed.get(), length, back.get(), 1, n) != n) std::abort();
    if (size > 0 && std::memcmp(back.get(), data, size) != 0) std::abort();

    // The same bytes as packets, into a strided row whose size the first byte picks.
    if (size < 2) return 0;
    const int32_t step = 1 + data[0] % 4;
    const int32_t wanted = data[1];
    const size_t room = wanted == 0 ? 1 : static_cast<size_t>((wanted - 1) * step + 1);
    auto out = std::make_unique<uint8_t[]>(room);
    auto input = std::make_unique<uint8_t[]>(size - 2 + 1);
    std::memcpy(input.get(), data + 2, size - 2);
    if (psd::unpackRow(input.get(), n - 2, out.get(), step, wanted) > wanted) std::abort();
    return 0;
}
