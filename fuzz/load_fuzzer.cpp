// Arbitrary bytes as a document: fltInfo, then fltLoad into a target chosen
// from the input, through the in-memory kernel. Every call must end with a
// status, give back all it took and stay inside its buffers.
#include <cstdlib>

#include "tests/support/harness.h"
#include "tests/support/test_kernel.h"

namespace {

const int32_t kDepths[] = {1, 4, 8, 16, 24, 32, 2, 0};

int32_t acceptedOr(int32_t bpp, int32_t fallback) {
    for (int32_t d : {1, 4, 8, 16, 24, 32})
        if (d == bpp) return bpp;
    return fallback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tk::TestKernel k;
    k.refuseAllocationsAbove(int64_t{64} << 20);
    k.addFile("doc", tk::Bytes(data, data + size));
    const tk::InfoResult info = tk::runInfo("doc");
    // The last byte picks the target, so that any document is an input as it is.
    const uint8_t pick = size > 0 ? data[size - 1] : 0;
    tk::LoadTarget target;
    const int32_t width = info.status == FLT_SUCCESS ? info.info.width : 64;
    target.bitsPerPixel = (pick & 0x80) ? kDepths[pick & 7]
                                        : acceptedOr(info.status == FLT_SUCCESS ? info.info.bitsPerPixel : 24, 24);
    const int64_t exact = (int64_t{width} * std::max(target.bitsPerPixel, 1) + 31) / 32 * 4;
    const int64_t bytesPerLine = (pick & 0x40) ? (pick & 0x3F) : std::min<int64_t>(std::max<int64_t>(exact, 0), 1 << 20);
    target.bytesPerLine = static_cast<int32_t>(bytesPerLine);
    // A host allocates the whole image; the cap keeps a run short.
    const int32_t height = info.status == FLT_SUCCESS ? info.info.height : 16;
    target.height = std::min(height, 512);
    tk::runLoad("doc", target, [](int32_t) { return 1; });
    if (!k.imbalance().empty()) std::abort();
    if (k.count(tk::Op::FileClose) != (k.count(tk::Op::FileOpen) > 0 ? 1 : 0)) std::abort();
    return 0;
}
