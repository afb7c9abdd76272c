// psdtool interrupted as users interrupt it: real signals to a running
// conversion or batch, a pipe closed early, a file-size limit. Every way
// out removes the temporary files the run made, in the output folder and
// in TMPDIR alike, and ends with the status shells expect.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/support/oracle.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

// A folder that cannot be opened gives an empty list, just as an empty one does, so callers pass
// folders that freshFolder has made.
std::vector<std::string> namesIn(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Recognises a temporary file by name alone: ".tmp-" anywhere, or "psdtool-" at the start. Should
// the tool name its files otherwise, this has to follow, or underWay would wait in vain.
bool anyTemporary(const std::vector<std::string> &names) {
    for (const std::string &n : names)
        if (n.find(".tmp-") != std::string::npos || n.rfind("psdtool-", 0) == 0) return true;
    return false;
}

// Leftovers of an earlier run must go first: an old temporary file would make underWay report a
// conversion that has not begun.
std::string freshFolder(const std::string &name) {
    const std::string path = oracle::scratchPath("interrupt_" + name);
    oracle::run("rm -rf " + oracle::quote(path) + " && mkdir -p " + oracle::quote(path));
    return path;
}

// A noisy picture whose PNG takes long enough with --smallest to be caught
// in the middle.
const std::string &bigPicture() {
    // Built on first use and shared by all tests in the process. The fixed seed makes the same
    // 2400 x 2400 noise, 17,280,000 sample bytes, on every run.
    static const std::string path = [] {
        const std::string p = oracle::scratchPath("interrupt_big.ppm");
        const int w = 2400, h = 2400;
        Bytes samples(static_cast<size_t>(w) * h * 3);
        std::mt19937 rng(3);
        for (auto &b : samples) b = static_cast<uint8_t>(rng());
        oracle::writeFile(p, oracle::pnm(w, h, 3, 255, samples));
        return p;
    }();
    return path;
}

// psdtool started directly, with every signal at its default, TMPDIR set.
pid_t start(const std::vector<std::string> &args, const std::string &tmpdir) {
    // No shell stands between, so the process id is psdtool's own: the signal reaches it directly
    // and waitpid reports how it ended.
    const pid_t child = fork();
    if (child == 0) {
        setenv("TMPDIR", tmpdir.c_str(), 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        std::vector<char *> argv{const_cast<char *>(PSDTOOL_PATH)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(PSDTOOL_PATH, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    return child;
}

// Waits, at most ten seconds, until a temporary file shows in the folder:
// the conversion is under way.
bool underWay(const std::string &folder) {
    for (int i = 0; i < 1000; ++i) {
        if (anyTemporary(namesIn(folder))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct SignalCase {
    const char *name;
    int signal;
    bool batch;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class Interrupted : public testing::TestWithParam<SignalCase> {};

TEST_P(Interrupted, LeavesNothingBehindAndEndsByTheSignal) {
    const SignalCase &c = GetParam();
    const std::string out = freshFolder(std::string(c.name) + "_out"), tmp = freshFolder(std::string(c.name) + "_tmp");
    std::vector<std::string> args{"convert", bigPicture()};
    if (c.batch) {
        // With the original that makes six inputs for three jobs, so some are normally still
        // waiting when the signal comes.
        for (int i = 0; i < 5; ++i) {
            const std::string copy = oracle::scratchPath("interrupt_copy" + std::to_string(i) + ".ppm");
            if (oracle::readFile(copy).empty()) oracle::writeFile(copy, oracle::readFile(bigPicture()));
            args.push_back(copy);
        }
        args.insert(args.end(), {"--out-dir", out, "--to", "png", "--smallest", "-j", "3"});
    } else {
        args.insert(args.end(), {out + "/big.png", "--smallest"});
    }
    const pid_t child = start(args, tmp);
    ASSERT_TRUE(underWay(out)) << "no conversion was under way";
    kill(child, c.signal);
    int status = 0;
    // Returns once the child has ended, so the folders are looked at after its cleanup, not during
    // it.
    waitpid(child, &status, 0);
    // Exiting with a number such as 130 would not do: the process must really die of the signal,
    // which is how a calling shell learns of the interruption.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    // A batch may already have finished some pictures, so the output folder is searched only for
    // temporary names, while TMPDIR has to be empty.
    EXPECT_FALSE(anyTemporary(namesIn(out))) << out;
    EXPECT_TRUE(namesIn(tmp).empty()) << tmp;
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(SignalCase{"interrupt_mid_batch", SIGINT, true},
                                         SignalCase{"terminate_mid_conversion", SIGTERM, false},
                                         SignalCase{"hang_up_mid_conversion", SIGHUP, false}),
                         [](const testing::TestParamInfo<SignalCase> &i) { return std::string(i.param.name); });

TEST(Interruptions, APipeClosedEarlyLeavesNoDocumentInTmpdir) {
    const std::string tmp = freshFolder("pipe_tmp");
    Bytes ignored;
    // head leaves after ten bytes, so psdtool's later writes meet a closed pipe. The pipeline's
    // status is head's and says nothing about psdtool, hence only TMPDIR is checked.
    oracle::run("TMPDIR=" + oracle::quote(tmp) + " " + PSDTOOL_PATH + " convert " + oracle::quote(bigPicture()) +
                    " - --to psd 2>/dev/null | head -c 10 > /dev/null",
                &ignored);
    EXPECT_TRUE(namesIn(tmp).empty()) << tmp;
}

TEST(Interruptions, AFileSizeLimitIsAFailedWriteInOneLine) {
    const std::string out = freshFolder("limit_out"), tmp = freshFolder("limit_tmp");
    Bytes said;
    // ulimit counts in blocks, 512 or 1024 bytes by shell, so the limit is 1 to 2 MB, far below
    // what this noise needs as a PNG. exec puts psdtool in the shell's place, so the status and
    // the message are its own. Status 1 means the limit was met as a write error and not as a
    // fatal signal.
    const int code = oracle::run("sh -c " + oracle::quote("ulimit -f 2000; TMPDIR=" + oracle::quote(tmp) + " exec " +
                                                          PSDTOOL_PATH + " convert " + oracle::quote(bigPicture()) + " " +
                                                          oracle::quote(out + "/big.png")) +
                                     " 2>&1",
                                 &said);
    const std::string text(said.begin(), said.end());
    EXPECT_EQ(code, 1) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // Stricter than the signal tests: a partly written big.png must be gone as well.
    EXPECT_TRUE(namesIn(out).empty()) << out;
    EXPECT_TRUE(namesIn(tmp).empty()) << tmp;
}

}  // namespace
