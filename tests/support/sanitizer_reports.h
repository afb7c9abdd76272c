// Programs the tests start (psdtool above all) are built with the same
// sanitizers as the tests. A sanitizer's report must fail the test even
// where the program is expected to fail, so reports end the program with an
// exit status of their own, which no program here gives otherwise.
#pragma once

#include <string>

namespace tk {

constexpr int kSanitizerReportExit = 86;

// Records a test failure when exitCode is a sanitizer's report.
void failOnSanitizerReport(int exitCode, const std::string &command, const std::string &output = "");

}  // namespace tk
