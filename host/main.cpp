// psdtool: the reference host. It loads the filter library at run time, as
// the toolkit's file layer does, and converts between Photoshop documents
// and PNG or Netpbm files.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
// The Windows C runtime spells these two POSIX calls with a leading underscore; the defines let
// runJobs use one spelling on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "host/conversion.h"
#include "host/filter_library.h"
#include "host/psd_document.h"
#include "host/raster_format.h"
#include "host/status_text.h"

namespace {

using namespace psdtool;

// The defaults quoted here are text alone: parseOptions leaves the limits as ConversionOptions
// sets them up unless an option replaces them, so a change there has to be repeated here.
const char kUsage[] =
    "usage: psdtool info [--json] FILE...\n"
    "       psdtool convert IN OUT [--depth 1|8|24]\n"
    "       psdtool convert IN... --out-dir DIR [--to psd|png|pbm|pgm|ppm|pam] [-j N] [--depth 1|8|24]\n"
    "options: --filter PATH      the filter library to load (default: beside psdtool)\n"
    "         --max-pixels N     refuse images of more than N pixels (default 268435456; 0: no limit)\n"
    "         --allow-oversize   read and write documents wider or taller than 30,000 pixels\n"
    "         --smallest         the smallest PNG files, at several times the time\n"
    "         --keep-matte       a document's colours and fourth channel as stored (over white)\n";

// Exit status 2 marks a command line that was not understood, apart from the 1 of work that
// failed. A null problem prints the usage text alone.
int usage(const char *problem) {
    if (problem != nullptr) std::fprintf(stderr, "psdtool: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A failed file still gets its one-line object, with the real status and null for each
// measurement, so a reader can match lines to inputs one for one.
void printInfoJson(const std::string &file, const DocumentInfo &d) {
    const bool ok = d.status == FLT_SUCCESS;
    // Each call returns a temporary string that lives until the whole printf statement ends, which
    // keeps the c_str() pointers below valid.
    auto number = [&](int64_t v) { return ok ? std::to_string(v) : std::string("null"); };
    std::printf("{\"file\":%s,\"status\":%d,\"statusName\":%s,\"width\":%s,\"height\":%s,\"bitsPerPixel\":%s,"
                "\"imageSize\":%s,\"compression\":%s}\n",
                jsonString(file).c_str(), d.status, jsonString(statusName(d.status)).c_str(),
                number(d.info.width).c_str(), number(d.info.height).c_str(), number(d.info.bitsPerPixel).c_str(),
                number(static_cast<uint32_t>(d.info.imageSize)).c_str(),
                ok ? jsonString(d.compressed ? d.info.compressionName : "none").c_str() : "null");
}

// Called for successful files. The colour kind is looked up behind headerRead because success
// alone does not promise that the header was read.
void printInfoLine(const std::string &file, const DocumentInfo &d) {
    std::printf("%s: %d x %d, %d %s per pixel, %s, %s, image size %u bytes\n", file.c_str(), d.info.width,
                d.info.height, d.info.bitsPerPixel, d.info.bitsPerPixel == 1 ? "bit" : "bits",
                d.headerRead ? colourKindOf(d.header) : "colours unknown",
                d.compressed ? d.info.compressionName : "uncompressed", static_cast<uint32_t>(d.info.imageSize));
}

// One bad file does not stop the rest; it makes the exit status 1. As text a failure goes to
// stderr, while with --json it goes to stdout among the other objects.
int runInfo(const FilterLibrary &lib, const std::vector<std::string> &files, bool json) {
    int failures = 0;
    for (const std::string &file : files) {
        const DocumentInfo d = describeDocument(lib, file);
        if (json) {
            printInfoJson(file, d);
        } else if (d.status == FLT_SUCCESS) {
            printInfoLine(file, d);
        } else {
            std::fprintf(stderr, "psdtool: %s: %s (%s)\n", file.c_str(), statusMeaning(d.status), statusName(d.status));
        }
        failures += d.status == FLT_SUCCESS ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

// The folder is cut off before the dot is sought, so a dot in a folder name is not taken for an
// extension: "a.b/pic.v2.psd" gives "pic.v2", and "a.b/pic" gives "pic".
std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

struct Job {
    std::string input, output;
};

// Shared by all workers of runJobs. The mutex covers the counters and the writing, so lines from
// different jobs do not mix. The bar sits on the cursor's line without a newline, hence each
// message erases it first and redraws it afterwards.
class Progress {
public:
    Progress(size_t total, bool show) : total_(total), show_(show) {}
    void done(const Job &job, const ConversionResult &r) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
        clearBar();
        // A failure is one line; warnings describe an output, so only a finished one has them.
        if (r.ok)
            for (const std::string &w : r.warnings) std::fprintf(stderr, "psdtool: %s: warning: %s\n", job.input.c_str(), w.c_str());
        else
            std::fprintf(stderr, "psdtool: %s: %s\n", job.input.c_str(), r.error.c_str());
        drawBar();
    }
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        clearBar();
    }

private:
    // The caller holds mutex_. The sequence returns to the start of the line and erases to its
    // end; drawn_ keeps it from being sent when no bar is there.
    void clearBar() {
        if (show_ && drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
    void drawBar() {
        if (!show_) return;
        // Multiplying before dividing keeps the fraction: 7 of 20 gives 210 / 20 = 10 marks. Each
        // job is reported once, so filled stays within width and width - filled cannot wrap.
        const size_t width = 30, filled = total_ == 0 ? width : finished_ * width / total_;
        std::fprintf(stderr, "[%s%s] %zu/%zu", std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(),
                     finished_, total_);
        std::fflush(stderr);
        drawn_ = true;
    }
    std::mutex mutex_;
    size_t total_, finished_ = 0;
    bool show_, drawn_ = false;
};

// Runs on pool threads, where an escaping exception would end the process before main's handlers
// saw it. The handlers fill in error alone, so a fresh ConversionResult must start with ok false
// for the job to count as failed.
ConversionResult convertOne(const FilterLibrary &lib, const Job &job, const ConversionOptions &options) {
    try {
        return convertFile(lib, job.input, job.output, options);
    } catch (const std::bad_alloc &) {
        ConversionResult r;
        r.error = "out of memory";
        return r;
    } catch (const std::exception &e) {
        ConversionResult r;
        r.error = e.what();
        return r;
    }
}

// The calling thread works too, so one thread fewer than asked is started, and no more than there
// are jobs: -j 8 with 3 files starts two. The library, jobs and options are shared by reference
// and stay const.
int runJobs(const FilterLibrary &lib, const std::vector<Job> &jobs, const ConversionOptions &options, unsigned threads) {
    // The bar needs a terminal, so that a redirected stderr holds no escape sequences.
    Progress progress(jobs.size(), jobs.size() > 1 && isatty(fileno(stderr)));
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    auto worker = [&] {
        // The atomic increment hands each index to exactly one worker, whatever their speed. Each
        // worker stops at its first index past the end.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const ConversionResult r = convertOne(lib, jobs[i], options);
            if (!r.ok) ++failed;
            progress.done(jobs[i], r);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads && t < jobs.size(); ++t) pool.emplace_back(worker);
    worker();
    // The workers hold references to progress, next and failed, so they must be joined before this
    // function returns; the count of failures is final from here on.
    for (std::thread &t : pool) t.join();
    progress.finish();
    if (jobs.size() > 1)
        std::fprintf(stderr, "psdtool: converted %zu of %zu files, %zu failed\n", jobs.size() - failed, jobs.size(),
                     failed.load());
    return failed == 0 ? 0 : 1;
}

// Empty strings mean "not given": no outDir selects the IN OUT form, and no to lets buildJobs
// choose the format from each input's name.
struct Options {
    std::vector<std::string> files;
    std::string outDir, to, filter;
    bool json = false;
    ConversionOptions conversion;
    unsigned threads = 1;
};

// The whole text must be a number: "" and "8x" are refused. strtol clamps an overflowing value to
// the limits of long, which the ranges used here exclude. out is written even when the result is
// false.
bool parseNumber(const char *text, long low, long high, long &out) {
    char *end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

// Returns null on success, otherwise a literal message the caller need not free. Parsing starts at
// 2, after the command; options and files may be mixed in any order, and a lone "-" counts as a
// file.
const char *parseOptions(int argc, char **argv, Options &o) {
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        long n = 0;
        if (a == "--json") {
            o.json = true;
        } else if (a == "--depth") {
            // hasValue is tested first, so i moves on just when there is a value to read.
            if (!hasValue || !parseNumber(argv[++i], 1, 24, n) || (n != 1 && n != 8 && n != 24)) return "--depth takes 1, 8 or 24";
            o.conversion.depth = static_cast<int>(n);
        } else if (a == "-j" || a == "--jobs") {
            if (!hasValue || !parseNumber(argv[++i], 1, 256, n)) return "-j takes a number from 1 to 256";
            o.threads = static_cast<unsigned>(n);
        } else if (a == "--out-dir") {
            if (!hasValue) return "--out-dir takes a folder";
            o.outDir = argv[++i];
        } else if (a == "--to") {
            if (!hasValue) return "--to takes a format";
            o.to = argv[++i];
        } else if (a == "--max-pixels") {
            char *end = nullptr;
            const unsigned long long v = hasValue ? std::strtoull(argv[++i], &end, 10) : 0;
            // By now i points at the value, if there was one; the hasValue test comes first
            // because otherwise end is still null. strtoull would accept "-5" and wrap it to a
            // huge limit, hence the test for a minus.
            if (!hasValue || end == argv[i] || *end != '\0' || argv[i][0] == '-') return "--max-pixels takes a number (0: no limit)";
            o.conversion.limits.maxPixels = v;
        } else if (a == "--allow-oversize") {
            o.conversion.limits.allowOversize = true;
        } else if (a == "--keep-matte") {
            o.conversion.keepMatte = true;
        } else if (a == "--smallest") {
            o.conversion.pngEffort = PngEffort::Smallest;
        } else if (a == "--filter") {
            if (!hasValue) return "--filter takes a path";
            o.filter = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option";
        } else {
            o.files.push_back(a);
        }
    }
    return nullptr;
}

// problem is set whenever the result is false, and points to a literal.
bool buildJobs(const Options &o, std::vector<Job> &jobs, const char *&problem) {
    if (o.outDir.empty()) {
        if (o.files.size() != 2) {
            problem = "convert takes IN and OUT, or several inputs with --out-dir";
            return false;
        }
        jobs.push_back({o.files[0], o.files[1]});
        return true;
    }
    if (o.files.empty()) {
        problem = "no input files";
        return false;
    }
    for (const std::string &in : o.files) {
        std::string ext = o.to;
        // The choice rests on the input's name, not its content: documents become PNG, everything
        // else becomes a document.
        if (ext.empty()) ext = formatFromExtension(in) == RasterFormat::Psd ? "png" : "psd";
        // formatFromExtension wants a file name, so a made-up one carries the extension to be
        // checked.
        if (formatFromExtension("x." + ext) == RasterFormat::Unknown) {
            problem = "--to takes psd, png, pbm, pgm, ppm or pam";
            return false;
        }
        jobs.push_back({in, o.outDir + "/" + baseName(in) + "." + ext});
    }
    return true;
}

// Two inputs that would write the same output: one result would be lost
// without a word, so the batch is refused before anything is converted.
bool findNameClash(const std::vector<Job> &jobs, std::string &problem) {
    std::map<std::string, const Job *> seen;
    for (const Job &job : jobs) {
        // emplace leaves an existing entry alone, so on a clash it points at the earlier job. With
        // --out-dir out, a/x.psd and b/x.psd both map to out/x.png. The stored pointers hold
        // because jobs does not change meanwhile.
        const auto [it, fresh] = seen.emplace(job.output, &job);
        if (!fresh) {
            problem = job.input + " and " + it->second->input + " would both be written to " + job.output;
            return true;
        }
    }
    return false;
}

// Everything that can be judged from the command line is checked before the library is loaded, so
// a usage error is reported even where no library can be found. For info, jobs stays empty and the
// clash check passes.
int run(int argc, char **argv) {
    if (argc < 2) return usage(nullptr);
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options o;
    if (const char *problem = parseOptions(argc, argv, o)) return usage(problem);
    if (command != "info" && command != "convert") return usage("unknown command");
    if (command == "info" && o.files.empty()) return usage("info takes one or more files");
    std::vector<Job> jobs;
    const char *problem = nullptr;
    if (command == "convert" && !buildJobs(o, jobs, problem)) return usage(problem);
    std::string clash;
    if (findNameClash(jobs, clash)) {
        std::fprintf(stderr, "psdtool: %s; nothing converted\n", clash.c_str());
        return 1;
    }

    FilterLibrary lib;
    std::string why;
    if (!loadFilterLibrary(o.filter, lib, why)) {
        std::fprintf(stderr, "psdtool: %s\n", why.c_str());
        return 1;
    }
    if (command == "info") return runInfo(lib, o.files, o.json);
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
