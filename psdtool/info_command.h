// psdtool info: what each document holds, as a line or as JSON record, and
// whether it converts: the same answer a conversion gets.
#pragma once

#include <string>
#include <vector>

#include "host/filter_library.h"
#include "host/document_limits.h"

namespace psdtool {

using namespace psdhost;

// 0 when every file is a document that converts, 1 otherwise.
int runInfo(const FilterLibrary &lib, const std::vector<std::string> &files, bool json, const Limits &limits);

}  // namespace psdtool
