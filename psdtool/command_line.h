// psdtool's command line: the options, the jobs they make, and the texts
// that explain them.
#pragma once

#include <string>
#include <vector>

#include "psdtool/conversion.h"

namespace psdtool {

using namespace psdhost;

struct Job {
    std::string input, output;
};

struct Options {
    std::string command;
    std::vector<std::string> files;
    std::string outDir, to, from, filter;
    bool json = false;
    bool help = false;
    ConversionOptions conversion;
    unsigned threads = 0;  // 0: every core
};

// Null on success, else what is wrong with the command line.
const char *parseCommandLine(int argc, char **argv, Options &o);

// The conversions a convert command asks for; false with the problem.
bool buildJobs(const Options &o, std::vector<Job> &jobs, std::string &problem);

extern const char kUsage[];
extern const char kConvertHelp[];

}  // namespace psdtool
