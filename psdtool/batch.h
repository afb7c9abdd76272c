// Conversions run side by side, with a progress bar on a terminal, one line
// for each failure, and a summary.
#pragma once

#include <string>
#include <vector>

#include "psdtool/command_line.h"
#include "host/load/filter_library.h"

namespace psdtool {

using namespace psdhost;

// Two inputs that would write one output, or an output that is one of the
// inputs (by identity, through links): a result or an input would be lost
// without a word. True, with the names, when the jobs hold such a pair.
bool findCollision(const std::vector<Job> &jobs, std::string &problem);

// 0 when every job converted, 1 otherwise. threads 0: one a core.
int runJobs(const FilterLibrary &lib, const std::vector<Job> &jobs, const ConversionOptions &options, unsigned threads);

}  // namespace psdtool
