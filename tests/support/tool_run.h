// Programs the tests run as a user runs them, through a shell: psdtool by
// its path in the build tree, and the corpus's documents to run them on.
#pragma once

#include <string>
#include <vector>

namespace tk {

struct ToolRun {
    int exitCode;
    std::string output;  // standard output and error together
};

// A shell command line, its standard error with its output.
ToolRun shell(const std::string &commandLine);

// psdtool with the given arguments (quoted by the caller).
ToolRun psdtool(const std::string &psdtoolPath, const std::string &arguments);

// Every document (.psd, .psb) of the corpus's folders, sorted; none without a corpus.
std::vector<std::string> corpusDocuments(const std::string &corpusDir);

}  // namespace tk
