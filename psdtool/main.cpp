// psdtool: the reference host. It loads the filter library at run time, as
// the toolkit's file layer does, and converts between Photoshop documents
// and PNG or Netpbm files.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "psdtool/batch.h"
#include "psdtool/command_line.h"
#include "host/filter_library.h"
#include "psdtool/info_command.h"
#include "host/output_file.h"

namespace {

using namespace psdtool;

int usage(const char *problem) {
    if (problem != nullptr) std::fprintf(stderr, "psdtool: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

int printVersion(const FilterLibrary &lib) {
    std::printf("psdtool %s\nfilter: %s\nkernel: %s\n", PSDTOOL_VERSION, lib.filterPath.c_str(), lib.kernelPath.c_str());
    return 0;
}

// The output folder is made, with its parents, before anything converts;
// when it cannot be, that is said once.
bool prepareOutputFolder(const std::string &folder) {
    std::string why;
    if (folder.empty() || makeFolders(folder, why)) return true;
    std::fprintf(stderr, "psdtool: cannot make the folder %s: %s; nothing converted\n", folder.c_str(), why.c_str());
    return false;
}

int run(int argc, char **argv) {
    if (argc < 2) return usage(nullptr);
    Options o;
    if (const char *problem = parseCommandLine(argc, argv, o)) return usage(problem);
    const bool helpConvert = (o.command == "help" && !o.files.empty() && o.files[0] == "convert") ||
                             (o.command == "convert" && o.help);
    if (helpConvert) return std::fputs(kConvertHelp, stdout) < 0 ? 1 : 0;
    if (o.command == "--help" || o.command == "-h" || o.command == "help" || o.help)
        return std::fputs(kUsage, stdout) < 0 ? 1 : 0;
    if (o.command != "info" && o.command != "convert" && o.command != "--version") return usage("unknown command");
    if (o.command == "info" && o.files.empty()) return usage("info takes one or more files");
    std::vector<Job> jobs;
    std::string problem;
    if (o.command == "convert" && !buildJobs(o, jobs, problem)) return usage(problem.c_str());
    if (findNameClash(jobs, problem)) {
        std::fprintf(stderr, "psdtool: %s; nothing converted\n", problem.c_str());
        return 1;
    }

    FilterLibrary lib;
    std::string why;
    if (!loadFilterLibrary(o.filter, lib, why)) {
        std::fprintf(stderr, "psdtool: %s\n", why.c_str());
        return 1;
    }
    if (o.command == "--version") return printVersion(lib);
    if (o.command == "info") return runInfo(lib, o.files, o.json, o.conversion.limits);
    if (!prepareOutputFolder(o.outDir)) return 1;
    return runJobs(lib, jobs, o.conversion, o.threads);
}

}  // namespace

// No exception reaches the runtime: a failure is a message and exit status 1.
int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("psdtool: out of memory\n", stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "psdtool: %s\n", e.what());
    }
    return 1;
}
