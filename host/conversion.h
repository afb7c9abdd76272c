// One file converted, between a document and PNG or Netpbm, in either direction.
#pragma once

#include <string>
#include <vector>

#include "host/filter_library.h"

namespace psdtool {

struct ConversionResult {
    bool ok = false;
    std::string error;  // one line naming the cause
    std::vector<std::string> warnings;
};

// depth: 0, or 1, 8 or 24 for the document written. The output is written to
// a temporary name beside it and renamed once complete; the input is never
// written.
ConversionResult convertFile(const FilterLibrary &lib, const std::string &input, const std::string &output, int depth);

}  // namespace psdtool
