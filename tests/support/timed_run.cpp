#include "tests/support/timed_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tk {

namespace {

// GNU time writes "Command exited with non-zero status N" first when the
// program fails; the figure is the report's last line.
long peakFromReport(const std::string &reportPath) {
    long peak = -1;
    if (FILE *f = std::fopen(reportPath.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) std::sscanf(line, "%ld", &peak);
        std::fclose(f);
    }
    std::remove(reportPath.c_str());
    return peak;
}

}  // namespace

// GNU time, where it is installed, reports the program's own peak memory;
// the rusage of a child started from here would count from this process's.
TimedRun runTimed(const std::vector<std::string> &command, const std::string &outputPath, const std::string &reportPath) {
    std::vector<std::string> line;
    const bool timed = !reportPath.empty() && access("/usr/bin/time", X_OK) == 0;
    if (timed) line = {"/usr/bin/time", "-f", "%M", "-o", reportPath};
    line.insert(line.end(), command.begin(), command.end());
    std::vector<char *> argv;
    for (const std::string &a : line) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    TimedRun r;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    int status = 0;
    if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) == 0) {
        waitpid(child, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&files);
    if (timed) r.peakKiB = peakFromReport(reportPath);
    return r;
}

}  // namespace tk
