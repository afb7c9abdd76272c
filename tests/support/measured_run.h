// Runs a program as a user does, without a shell, and measures it: its exit
// code, what it printed, its wall time and its peak resident memory.
#pragma once

#include <string>
#include <vector>

namespace tk {

struct MeasuredRun {
    int exitCode = -1;  // 128 + the signal when one ended it
    std::string output;  // standard output and error together
    double seconds = 0;
    long peakKiB = -1;  // -1: not known (GNU time is not installed)
};

MeasuredRun runMeasured(const std::string &program, const std::vector<std::string> &arguments);

}  // namespace tk
