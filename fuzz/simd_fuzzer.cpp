// The processor-specific PackBits decoder and plane joiner against their
// portable forms, on buffers of exactly the size each promises to stay in:
// any input gives the same bytes and the same count both ways.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/input_bytes.h"

#include "psd/read/interleave_planes.h"
#include "psd/read/unpack_row.h"

namespace {

using fuzz::Input;

void compareDecoders(Input &in) {
    const int32_t step = 1 + in.next() % 4;
    const int32_t wanted = in.next16() % 2048;
    const size_t packedCount = std::min<size_t>(in.size - in.at, 4096);
    auto packed = std::make_unique<uint8_t[]>(packedCount);
    if (packedCount > 0) std::memcpy(packed.get(), in.data + in.at, packedCount);
    in.at += packedCount;
    // out[k * step] for k < wanted: the last byte written is (wanted - 1) x step.
    const size_t room = wanted == 0 ? 0 : static_cast<size_t>(wanted - 1) * static_cast<size_t>(step) + 1;
    auto fast = std::make_unique<uint8_t[]>(room);
    auto plain = std::make_unique<uint8_t[]>(room);
    std::memset(fast.get(), 0xA5, room);
    std::memset(plain.get(), 0xA5, room);
    const auto count = static_cast<int32_t>(packedCount);
    const int32_t a = psd::unpackRow(packed.get(), count, fast.get(), step, wanted);
    const int32_t b = psd::unpackRowPortable(packed.get(), count, plain.get(), step, wanted);
    if (a != b || std::memcmp(fast.get(), plain.get(), room) != 0) std::abort();
}

void compareJoiners(Input &in) {
    const int32_t channels = 3 + in.next() % 2;
    int32_t counts[4] = {};
    int32_t widest = 0;
    for (int32_t c = 0; c < channels; ++c) widest = std::max(widest, counts[c] = in.next16() % 1100);
    // Planes a stride apart; the last ends at its own count.
    const int64_t stride = widest + in.next() % 40;
    const size_t planeBytes = static_cast<size_t>(stride * (channels - 1) + counts[channels - 1]);
    auto planes = std::make_unique<uint8_t[]>(planeBytes + 1);
    for (size_t i = 0; i < planeBytes; ++i) planes[i] = in.next() ^ static_cast<uint8_t>(i * 37);
    int64_t rowSize = 0;
    for (int32_t c = 0; c < channels; ++c)
        if (counts[c] > 0) rowSize = std::max(rowSize, int64_t{counts[c] - 1} * channels + c + 1);
    auto fast = std::make_unique<uint8_t[]>(static_cast<size_t>(rowSize));
    auto plain = std::make_unique<uint8_t[]>(static_cast<size_t>(rowSize));
    std::memset(fast.get(), 0x5A, static_cast<size_t>(rowSize));
    std::memset(plain.get(), 0x5A, static_cast<size_t>(rowSize));
    psd::interleavePlanes(planes.get(), stride, counts, channels, fast.get());
    psd::interleavePlanesPortable(planes.get(), stride, counts, channels, plain.get());
    if (std::memcmp(fast.get(), plain.get(), static_cast<size_t>(rowSize)) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    if (in.next() & 1)
        compareJoiners(in);
    else
        compareDecoders(in);
    return 0;
}
