// Runs the entry points the way a host does, recording what crosses the
// boundary: rows and flags on a load, callback calls on a save.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "filter/flt.h"
#include "tests/support/psd_builder.h"

namespace tk {

struct InfoResult {
    int32_t status = 0;
    FltFileInfo info{};
};

// Runs fltInfo on a file of the current TestKernel, on a record first
// filled with 0x5A bytes so that untouched fields show.
InfoResult runInfo(const std::string &name);

struct LoadTarget {
    int32_t bitsPerPixel = 24;
    int32_t height = 1;
    int32_t bytesPerLine = 3;
};

struct LoadResult {
    int32_t status = 0;
    FltBitmap bitmap{};
    std::vector<Bytes> rows;
    std::vector<int32_t> flags;
    std::vector<int32_t> indices;
    std::vector<int32_t> rowCounts;
    std::vector<int32_t> userData;
    std::vector<int32_t> passValues;
};

// The callback result for each row index; 1 goes on.
using RowAnswer = std::function<int32_t(int32_t rowIndex)>;

LoadResult runLoad(const char *name, const LoadTarget &target, RowAnswer answer = nullptr);

// A target prepared from the file information, as a host would: the depth
// fltInfo reports, and rows padded to 4 bytes.
LoadTarget targetFromInfo(const FltFileInfo &info);

// The image a save begin callback prepares, with its rows in the prepared
// depth (bytesPerLine bytes each). The row buffer handed out has exactly
// bytesPerLine bytes, so that a read past it shows under AddressSanitizer.
struct SaveImage {
    int32_t width = 1;
    int32_t height = 1;
    int32_t bytesPerLine = 4;
    std::vector<Bytes> rows;
    FltColorTable colorTable{};
    FltPalette palette = nullptr;  // for 8-bit saves: a grey ramp or not
};

struct SaveOptions {
    int32_t depth = 24;
    int32_t sourceBitsPerPixel = 24;
    int32_t rowOrder = 0;
    int32_t beginResult = 1;
    int32_t saveFlags = 0;
    // The row callback's result for its nth call (1-based); 1 goes on.
    std::function<int32_t(int call)> rowAnswer;
    // Changes to what the begin callback hands out, for out-of-contract cases.
    std::function<void(FltBitmap *&prepared, uint8_t *&row, FltColorTable *&table)> tamper;
    bool noFileName = false;
    // The host changes saveFlags by this much after each row call, as a host
    // holding the request may; each row call must see the value of its time.
    int32_t saveFlagsStepPerRow = 0;
};

struct SaveRecord {
    int32_t status = 0;
    int beginCalls = 0;
    int endCalls = 0;
    std::vector<int32_t> rowIndices;
    std::vector<int32_t> rowFlags;  // saveFlags as each row callback saw it
    int32_t saveFlagsAfter = 0;
    // Arguments that were not what the callbacks' contract says: constants,
    // pass values, the prepared values, pointers to the module's variables.
    std::vector<std::string> argumentFaults;
    Bytes rowBufferAtEnd;  // the host's row buffer as the end callback finds it
};

SaveRecord runSave(const char *name, const SaveImage &image, const SaveOptions &options);

}  // namespace tk
