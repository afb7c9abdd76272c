// Arbitrary bytes as a PNG, read row by row as psdtool reads them: every
// read ends with rows or a reason, inside its buffers, and gives back all
// it took (the sanitizers see any leak or jump over a C++ frame).
#include <vector>

#include "fuzz/input_file.h"
#include "psdtool/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::writeInput(data, size)) return 0;
    std::string why;
    const std::unique_ptr<psdtool::RowReader> reader = psdtool::openPng(fuzz::inputPath(), why);
    if (reader == nullptr) return 0;
    const psdtool::RowFormat &f = reader->format();
    if (f.width <= 0 || f.height <= 0 || uint64_t(f.width) * uint64_t(f.height) > fuzz::kMaxPixels) return 0;
    std::vector<uint8_t> row(f.rowBytes());
    for (int32_t y = 0; y < f.height; ++y)
        if (!reader->readRow(row.data(), why)) break;
    return 0;
}
