#include "tests/support/measured_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tests/support/oracle.h"

namespace tk {

MeasuredRun runMeasured(const std::string &program, const std::vector<std::string> &arguments) {
    MeasuredRun r;
    static int counter = 0;
    const std::string outPath = oracle::scratchPath("run-output-" + std::to_string(counter++));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKiB = usage.ru_maxrss;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Bytes out = oracle::readFile(outPath);
    r.output.assign(out.begin(), out.end());
    std::remove(outPath.c_str());
    return r;
}

}  // namespace tk
