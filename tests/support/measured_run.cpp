/*
 * Runs a program through runTimed with its output sent to a scratch file, then gathers the figures
 * and the text into one record and has it checked for sanitizer reports.
 */
#include "tests/support/measured_run.h"

#include <cstdio>

#include "tests/support/oracle.h"
#include "tests/support/sanitizer_reports.h"
#include "tests/support/timed_run.h"

namespace tk {

MeasuredRun runMeasured(const std::string &program, const std::vector<std::string> &arguments) {
    // Numbers the scratch files so that runs within one process do not share them; the counter has
    // no lock.
    static int counter = 0;
    const std::string tag = std::to_string(counter++);
    const std::string outPath = oracle::scratchPath("run-output-" + tag);
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const TimedRun t = runTimed(command, outPath, oracle::scratchPath("run-peak-" + tag));
    MeasuredRun r;
    r.exitCode = t.exitCode;
    r.seconds = t.seconds;
    r.peakKiB = t.peakKiB;
    const Bytes out = oracle::readFile(outPath);
    r.output.assign(out.begin(), out.end());
    failOnSanitizerReport(r.exitCode, program, r.output);
    std::remove(outPath.c_str());
    return r;
}

}  // namespace tk
