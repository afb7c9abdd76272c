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
#include "host/load/filter_library.h"
#include "psdtool/info_command.h"
#include "psdtool/interruptions.h"
#include "psdtool/layers_command.h"
#include "psdtool/system.h"
#include "host/system/output_file.h"

namespace {

using namespace psdtool;

// A usage error is one line; the whole usage text is for those who ask.
int usage(const std::string &problem) {
    std::fprintf(stderr, "psdtool: %s (see psdtool help)\n", problem.c_str());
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

bool writesBinaryToATerminal(const std::vector<Job> &jobs) {
    for (const Job &job : jobs)
        if (job.output == "-") return isTerminal(stdout);
    return false;
}

// A folder for outputs is made only when something can be converted into it.
bool anyInputReadable(const std::vector<Job> &jobs) {
    for (const Job &job : jobs)
        if (inputProblem(job.input).empty()) return true;
    return false;
}

int run(int argc, char **argv) {
    if (argc < 2) return usage("no command");
    Options o;
    const std::string parsed = parseCommandLine(argc, argv, o);
    if (!parsed.empty()) return usage(parsed);
    // help COMMAND and COMMAND --help give that command's help.
    const std::string helpFor = o.command == "help" && !o.files.empty() ? o.files[0] : o.help ? o.command : "";
    if (helpFor == "convert") return std::fputs(kConvertHelp, stdout) < 0 ? 1 : 0;
    if (helpFor == "info") return std::fputs(kInfoHelp, stdout) < 0 ? 1 : 0;
    if (helpFor == "thumbnail") return std::fputs(kThumbnailHelp, stdout) < 0 ? 1 : 0;
    if (helpFor == "layers") return std::fputs(kLayersHelp, stdout) < 0 ? 1 : 0;
    if (o.command == "help" && !helpFor.empty()) return usage("no command " + helpFor + " to help with (convert, info, layers, thumbnail)");
    if (o.command == "--help" || o.command == "-h" || o.command == "help" || o.help)
        return std::fputs(kUsage, stdout) < 0 ? 1 : 0;
    if (o.command != "info" && o.command != "convert" && o.command != "thumbnail" && o.command != "layers" &&
        o.command != "--version")
        return usage("unknown command " + o.command);
    if ((o.command == "info" || o.command == "layers") && o.files.empty())
        return usage(o.command + " takes one or more files");
    std::vector<Job> jobs;
    std::string problem;
    if ((o.command == "convert" || o.command == "thumbnail") && !buildJobs(o, jobs, problem)) return usage(problem);
    if (o.command == "thumbnail" && o.conversion.thumbnailSide == 0) o.conversion.thumbnailSide = 256;
    problem = misapplied(o, jobs);
    if (!problem.empty()) return usage(problem);
    if (findCollision(jobs, problem)) {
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
    if (o.command == "layers") return runLayers(o.files, o.json);
    if (o.command == "info") return runInfo(lib, o.files, o.json, o.checkRows, o.conversion.limits);
    if (!o.force && writesBinaryToATerminal(jobs)) {
        std::fputs("psdtool: not writing a picture to a terminal (-f writes it anyway)\n", stderr);
        return 1;
    }
    if (anyInputReadable(jobs) && !prepareOutputFolder(o.outDir)) return 1;
    return runJobs(lib, jobs, o.conversion, o.threads);
}

}  // namespace

// No exception reaches the runtime: a failure is a message and exit status 1.
int main(int argc, char **argv) {
    removeTemporariesOnSignals();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("psdtool: out of memory\n", stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "psdtool: %s\n", e.what());
    }
    return 1;
}
