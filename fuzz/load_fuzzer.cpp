// Arbitrary bytes as a document: fltInfo, then fltLoad into a target chosen
// from the input, through the in-memory kernel. Every call must end with a
// status, give back all it took and stay inside its buffers.
#include <algorithm>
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

// The last three bytes choose the target, so that any document is an input
// as it is: pick, the depth; shape, how the row size and height differ from
// what fltInfo describes and which allocation fails; amount, by how much.
struct TargetChoice {
    uint8_t pick = 0, shape = 0, amount = 0;
};

TargetChoice choiceOf(const uint8_t *data, size_t size) {
    TargetChoice c;
    if (size > 0) c.pick = data[size - 1];
    if (size > 1) c.shape = data[size - 2];
    if (size > 2) c.amount = data[size - 3];
    return c;
}

// Anywhere from 0 to twice the exact size, or a few bytes, or exact.
int64_t rowSizeFor(int64_t exact, const TargetChoice &c) {
    switch (c.shape & 3) {
    case 1: return exact * c.amount / 255;                // 0 to exact
    case 2: return exact + (exact + 64) * c.amount / 255;  // past exact
    case 3: return c.amount & 0x3F;
    default: return exact;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tk::TestKernel k;
    k.refuseAllocationsAbove(int64_t{64} << 20);
    k.addFile("doc", tk::Bytes(data, data + size));
    const tk::InfoResult info = tk::runInfo("doc");
    const TargetChoice choice = choiceOf(data, size);
    tk::LoadTarget target;
    const int32_t width = info.status == FLT_SUCCESS ? info.info.width : 64;
    target.bitsPerPixel = (choice.pick & 0x80) ? kDepths[choice.pick & 7]
                                               : acceptedOr(info.status == FLT_SUCCESS ? info.info.bitsPerPixel : 24, 24);
    const int64_t exact = std::max<int64_t>((int64_t{width} * std::max(target.bitsPerPixel, 1) + 31) / 32 * 4, 0);
    target.bytesPerLine = static_cast<int32_t>(std::min<int64_t>(rowSizeFor(exact, choice), 1 << 20));
    // A host allocates the whole image; the cap keeps a run short. Now and
    // then the target is taller than the document.
    const int32_t height = info.status == FLT_SUCCESS ? info.info.height : 16;
    const int32_t taller = (choice.shape & 4) ? 1 + (choice.amount & 15) : 0;
    target.height = std::min(height, 512) + taller;
    // One of the load's allocations (the input buffer, the row) fails.
    if (choice.shape & 8) k.failCall(tk::Op::MemAlloc, 1 + ((choice.shape >> 4) & 1));
    tk::runLoad("doc", target, [](int32_t) { return 1; });
    if (!k.imbalance().empty()) std::abort();
    if (k.count(tk::Op::FileClose) != (k.count(tk::Op::FileOpen) > 0 ? 1 : 0)) std::abort();
    return 0;
}
