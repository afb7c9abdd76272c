// psdtool info: what each document holds, as a line or as JSON, from its
// header alone.
#pragma once

#include <string>
#include <vector>

#include "host/filter_library.h"

namespace psdtool {

using namespace psdhost;

// 0 when every file is a document the filter describes, 1 otherwise.
int runInfo(const FilterLibrary &lib, const std::vector<std::string> &files, bool json);

}  // namespace psdtool
