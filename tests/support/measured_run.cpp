#include "tests/support/measured_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/support/oracle.h"

namespace tk {

// GNU time, where it is installed, reports the program's own peak memory;
// the rusage of a child started from here would count from this process's.
MeasuredRun runMeasured(const std::string &program, const std::vector<std::string> &arguments) {
    MeasuredRun r;
    static int counter = 0;
    const std::string tag = std::to_string(counter++);
    const std::string outPath = oracle::scratchPath("run-output-" + tag), peakPath = oracle::scratchPath("run-peak-" + tag);
    std::vector<std::string> command;
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    if (timed) command = {"/usr/bin/time", "-f", "%M", "-o", peakPath};
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (const std::string &a : command) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    int status = 0;
    if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) == 0) waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&files);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Without GNU time the child's own peak cannot be told from this
    // process's: it is left unknown.
    r.peakKiB = -1;
    if (timed) {
        // GNU time writes "Command exited with non-zero status N" first
        // when the program fails; the figure is the last line.
        const Bytes report = oracle::readFile(peakPath);
        std::string text(report.begin(), report.end());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t lastLine = text.find_last_of('\n');
        r.peakKiB = std::atol(text.c_str() + (lastLine == std::string::npos ? 0 : lastLine + 1));
        std::remove(peakPath.c_str());
    }
    r.exitCode = child < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Bytes out = oracle::readFile(outPath);
    r.output.assign(out.begin(), out.end());
    std::remove(outPath.c_str());
    return r;
}

}  // namespace tk
