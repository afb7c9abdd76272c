// psdtool's command line: the options, the jobs they make, and the texts
// that explain them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "psdtool/conversion.h"

namespace psdtool {

using namespace psdhost;

struct Job {
    std::string input, output;
    std::string layer;  // a layer of the input by index, for a batch of every layer
};

struct Options {
    std::string command;
    std::vector<std::string> files;
    std::string outDir, to, from, filter;
    bool json = false;
    bool checkRows = false;  // info reads the whole row-length table
    bool help = false;
    bool force = false;  // binary output to a terminal
    bool allLayers = false;  // --layers: every layer with pixels, each to its own file
    std::set<std::string> given;  // the options on the command line, by their long names
    ConversionOptions conversion;
    unsigned threads = 0;  // 0: every core
};

// Empty on success, else what is wrong with the command line, naming it.
std::string parseCommandLine(int argc, char **argv, Options &o);

// An option that does not apply to the command or its jobs, named with the
// reason; empty when every option applies.
std::string misapplied(const Options &o, const std::vector<Job> &jobs);

// The conversions a convert or thumbnail command asks for; false with the problem.
bool buildJobs(const Options &o, std::vector<Job> &jobs, std::string &problem);

extern const char kUsage[];
extern const char kConvertHelp[];
extern const char kInfoHelp[];
extern const char kThumbnailHelp[];
extern const char kLayersHelp[];

}  // namespace psdtool
