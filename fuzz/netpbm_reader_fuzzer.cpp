// Arbitrary bytes as a Netpbm file, read as psdtool reads one: in order for
// a PNG or Netpbm output, and every row once per channel, by offset, for a
// document. Every read ends with a row or a reason, inside its buffers.
#include <vector>

#include "fuzz/input_file.h"
#include "psdtool/netpbm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::writeInput(data, size)) return 0;
    std::string why;
    const std::unique_ptr<psdtool::RowSource> source = psdtool::openNetpbm(fuzz::inputPath(), why);
    if (source == nullptr) return 0;
    const psdtool::RowFormat &f = source->format();
    if (f.width <= 0 || f.height <= 0 || uint64_t(f.width) * uint64_t(f.height) > fuzz::kMaxPixels) return 0;
    std::vector<uint8_t> row(f.rowBytes());
    const std::unique_ptr<psdtool::RowReader> inOrder = psdtool::sequentially(*source);
    for (int32_t y = 0; y < f.height; ++y)
        if (!inOrder->readRow(row.data(), why)) return 0;
    for (int pass = 0; pass < 3; ++pass)
        for (int32_t y = 0; y < f.height; ++y)
            if (!source->rowAt(y, row.data(), why)) return 0;
    return 0;
}
