#include "tests/support/sanitizer_reports.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tk {

namespace {

// Children inherit the environment, so setting it once, before any test
// starts a program, covers every program a test runs. Options a user set
// are kept; the exit status is added after them, so it wins.
void addOption(const char *variable, const std::string &options) {
    const char *set = std::getenv(variable);
    const std::string value = set != nullptr && *set != '\0' ? std::string(set) + ":" + options : options;
    setenv(variable, value.c_str(), 1);
}

struct ReportsFailPrograms {
    ReportsFailPrograms() {
        const std::string exit = "exitcode=" + std::to_string(kSanitizerReportExit);
        addOption("ASAN_OPTIONS", exit + ":detect_leaks=1");
        addOption("UBSAN_OPTIONS", exit + ":halt_on_error=1:print_stacktrace=1");
        addOption("TSAN_OPTIONS", exit + ":halt_on_error=1");
    }
} const kReportsFailPrograms;

}  // namespace

void failOnSanitizerReport(int exitCode, const std::string &command, const std::string &output) {
    if (exitCode == kSanitizerReportExit)
        ADD_FAILURE() << "a sanitizer reported on: " << command << "\n" << output;
}

}  // namespace tk
