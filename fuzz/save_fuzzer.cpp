// Random images saved with callbacks that stop, and kernel calls that fail,
// at chosen points. Every save calls the end callback once and gives back
// all it took; a save that succeeds reads back to the same pixels, and a
// host row too short for the image is refused before any file exists.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzz/input_bytes.h"
#include "tests/support/harness.h"
#include "tests/support/test_kernel.h"

namespace {

using fuzz::Input;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    static const int32_t depths[] = {1, 8, 8, 24};
    const uint8_t shape = in.next();
    const int32_t depth = depths[shape & 3];
    const bool grey = (shape & 4) != 0 && depth == 8;
    const int32_t width = 1 + in.next() % 200;
    const int32_t height = in.next() % 24;
    const int stopAt = in.next() % 64;   // 0: never
    const int failAt = in.next();        // 0: never
    tk::TestKernel k;
    tk::SaveImage img;
    img.width = width;
    img.height = height;
    const int32_t rowBytes = depth == 1 ? (width + 7) / 8 : width * depth / 8;
    img.bytesPerLine = (rowBytes + 3) / 4 * 4;
    // Now and then a bytesPerLine shorter than the image's row. At 1 and 8
    // bits the save must refuse it without reading past the buffer; at 24 the
    // buffer still holds 3 x width bytes, all the save may read, and the save
    // goes on.
    if (shape & 16) img.bytesPerLine -= in.next() % (img.bytesPerLine + 1);
    const bool shortRow = img.bytesPerLine < rowBytes;
    const int32_t bufferBytes = depth == 24 ? std::max(img.bytesPerLine, rowBytes) : img.bytesPerLine;
    for (int32_t y = 0; y < height; ++y) {
        tk::Bytes row(static_cast<size_t>(bufferBytes));
        for (auto &b : row) b = in.next();
        img.rows.push_back(row);
    }
    for (auto &e : img.colorTable.entries) e = FltColorEntry{in.next(), in.next(), in.next(), 0};
    if (grey) img.palette = k.makeGreyRamp();
    tk::SaveOptions o;
    o.depth = o.sourceBitsPerPixel = depth;
    o.rowOrder = (shape & 8) ? 2 : 0;
    if (stopAt != 0) o.rowAnswer = [stopAt](int call) { return call == stopAt ? 0 : 1; };
    if (failAt != 0) k.failCallNumber(failAt);
    const tk::SaveRecord r = tk::runSave("doc", img, o);
    if (r.endCalls != 1 || !k.imbalance().empty()) std::abort();
    if (shortRow && depth != 24 && (r.status != FLT_ERR_BPP || k.hasFile("doc"))) std::abort();
    if (shortRow && depth == 24 && failAt == 0 && stopAt == 0 && r.status != FLT_SUCCESS) std::abort();
    if (r.status != FLT_SUCCESS || failAt != 0) return 0;

    k.clearLog();
    const tk::InfoResult info = tk::runInfo("doc");
    if (info.status != FLT_SUCCESS) std::abort();
    const tk::LoadResult back = tk::runLoad("doc", tk::targetFromInfo(info.info));
    if (back.status != FLT_SUCCESS || back.rows.size() != static_cast<size_t>(height)) std::abort();
    for (int32_t y = 0; y < height; ++y) {
        const tk::Bytes &src = img.rows[static_cast<size_t>(o.rowOrder == 2 ? height - 1 - y : y)];
        const tk::Bytes &got = back.rows[static_cast<size_t>(y)];
        if (depth == 1) {
            // Bits keep their colour through the palettes (entry 0 white on load).
            const bool invert = img.colorTable.entries[0].red != 255;
            for (int32_t x = 0; x < width; ++x) {
                const int s = (src[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
                const int g = (got[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
                if ((invert ? 1 - s : s) != g) std::abort();
            }
        } else if (std::memcmp(src.data(), got.data(), static_cast<size_t>(rowBytes)) != 0) {
            std::abort();
        }
    }
    return 0;
}
