// psdtool info: what each document holds, as a line or as JSON record, and
// whether it converts: the same answer a conversion gets.
#pragma once

#include <string>
#include <vector>

#include "host/load/filter_library.h"
#include "host/document/document_limits.h"

namespace psdtool {

using namespace psdhost;

// 0 when no file is known not to convert, 1 otherwise. checkRows: the whole
// row-length table is read, as a conversion reads it, however long.
int runInfo(const FilterLibrary &lib, const std::vector<std::string> &files, bool json, bool checkRows,
            const Limits &limits);

}  // namespace psdtool
