/*
 * Runs a list of conversion jobs on several threads and reports each outcome on stderr. Workers
 * claim jobs through a shared atomic index, convert them independently, then pass each result to
 * one mutex-guarded progress reporter, so messages appear in order of completion. A separate
 * check, which runJobs does not call, looks through the same list for outputs that would overwrite
 * an input or each other.
 */
#include "psdtool/batch.h"

#include "host/system/cores.h"
#include "host/system/output_file.h"
#include "host/system/system_calls.h"
#include "psdtool/system.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <thread>

namespace psdtool {

using namespace psdhost;

namespace {

// The mutex covers the counter, the bar and the message lines together, so output from two workers
// never interleaves. The private methods take no lock themselves and rely on the caller holding
// it.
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
            std::fprintf(stderr, "psdtool: %s: %s\n", (r.about.empty() ? job.input : r.about).c_str(), r.error.c_str());
        drawBar();
    }
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        clearBar();
    }

private:
    void clearBar() {
        // Returns to column one and erases the line, so that a message or the summary does not
        // land on top of the bar.
        if (show_ && drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
    void drawBar() {
        if (!show_) return;
        // Integer division rounds down: 7 of 20 jobs gives 7 * 30 / 20 = 10 marks, and the bar
        // fills only at the last job.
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

// Turns exceptions into failed results, because one escaping a pool thread would terminate the
// whole process.
ConversionResult convertOne(const FilterLibrary &lib, const Job &job, const ConversionOptions &options) {
    try {
        if (job.layer.empty()) return convertFile(lib, job.input, job.output, options);
        ConversionOptions ofLayer = options;
        ofLayer.layer = job.layer;
        return convertFile(lib, job.input, job.output, ofLayer);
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

}  // namespace

int runJobs(const FilterLibrary &lib, const std::vector<Job> &jobs, const ConversionOptions &options, unsigned threads) {
    const unsigned cores = psdhost::usableCores();
    if (threads == 0) threads = cores;
    // Files side by side share the cores with the PNG writer's own threads.
    ConversionOptions shared = options;
    // An explicit pngThreads is kept; otherwise 16 cores and 4 threads pass 4 to pngThreadsFor.
    if (shared.pngThreads == 0 && jobs.size() > 1) shared.pngThreads = pngThreadsFor(cores / threads);
    Progress progress(jobs.size(), jobs.size() > 1 && isTerminal(stderr));
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0}, drawn{0};
    auto worker = [&] {
        // The atomic increment gives each index to exactly one worker; a worker stops once its
        // index reaches the job count.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const ConversionResult r = convertOne(lib, jobs[i], shared);
            if (!r.ok) ++failed;
            if (r.ok && r.drawnFromLayers) ++drawn;
            progress.done(jobs[i], r);
        }
    };
    std::vector<std::thread> pool;
    // Counting starts at 1 because the calling thread works too: 8 threads and 3 jobs start two
    // here.
    for (unsigned t = 1; t < threads && t < jobs.size(); ++t) pool.emplace_back(worker);
    worker();
    // The workers hold references to this function's locals, and the totals below are final only
    // after every join.
    for (std::thread &t : pool) t.join();
    progress.finish();
    // Pictures drawn from the layers, never the placeholder, are counted apart.
    const std::string drawnText =
        drawn > 0 ? ", " + std::to_string(drawn.load()) + " of them drawn from their layers" : std::string();
    if (jobs.size() > 1)
        std::fprintf(stderr, "psdtool: converted %zu of %zu files%s, %zu failed\n", jobs.size() - failed, jobs.size(),
                     drawnText.c_str(), failed.load());
    return failed == 0 ? 0 : 1;
}


bool findCollision(const std::vector<Job> &jobs, std::string &problem) {
    // Outputs are known by their names and, where they exist, by identity.
    std::map<std::string, const Job *> inputs, outputs;
    for (const Job &job : jobs) {
        const std::string id = psdhost::sys::fileIdentity(job.input);
        if (!id.empty()) inputs.emplace(id, &job);
    }
    // All inputs were gathered first, so an output matching a later job's input, or its own, is
    // found as well.
    for (const Job &job : jobs) {
        const std::string id = psdhost::sys::fileIdentity(job.output);
        const auto input = id.empty() ? inputs.end() : inputs.find(id);
        if (input != inputs.end()) {
            problem = job.input + " would be written to " + job.output + ", which is the input " + input->second->input;
            return true;
        }
        // The prefixes keep names and identities apart in one map. Outputs without an identity can
        // only match by identical spelling.
        for (const std::string &key : {"name " + job.output, id.empty() ? std::string() : "file " + id}) {
            if (key.empty()) continue;
            const auto [it, fresh] = outputs.emplace(key, &job);
            if (!fresh) {
                problem = job.input + " and " + it->second->input + " would both be written to " + job.output;
                return true;
            }
        }
    }
    return false;
}

}  // namespace psdtool
