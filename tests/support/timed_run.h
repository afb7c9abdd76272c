// Runs a program without a shell and measures it: exit code, wall time and
// its own peak resident memory. Used by the tests that hold psdtool to its
// bounds and by the benchmark of whole commands.
#pragma once

#include <string>
#include <vector>

namespace tk {

struct TimedRun {
    int exitCode = -1;  // 128 + the signal when one ended it; -1 when it could not start
    double seconds = 0;
    long peakKiB = -1;  // -1: not known (GNU time is not installed)
};

// command[0] is the program. Standard input is /dev/null; standard output
// and error both go to outputPath. reportPath is a scratch file for GNU
// time's report, removed afterwards; an empty one runs the program itself,
// without GNU time in between, when only the wall time is wanted (GNU time
// is one more process, and a program it starts runs measurably slower).
TimedRun runTimed(const std::vector<std::string> &command, const std::string &outputPath, const std::string &reportPath);

}  // namespace tk
