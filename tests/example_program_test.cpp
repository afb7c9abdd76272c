// The README's host example as a new user builds it: against an installed
// prefix, with pkg-config alone. It writes the same PPM as psdtool for every
// corpus document psdtool converts, and refuses the rest; the README shows
// the file as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/oracle.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

const std::string kExample = std::string(PSD_SOURCE_DIR) + "/examples/psd_to_ppm.c";

std::string text(const Bytes &b) { return std::string(b.begin(), b.end()); }

// The build tree installed once into a prefix of this process's own, and
// the example compiled against it.
class InstalledExample : public testing::Test {
protected:
    // Runs once, before the first test of the suite. A failure here is kept as text in failure_
    // instead of being asserted, and SetUp then reports it for each test.
    static void SetUpTestSuite() {
        prefix_ = oracle::scratchPath("prefix");
        program_ = oracle::scratchPath("psd_to_ppm");
        Bytes out;
        if (oracle::run("cmake --install " + oracle::quote(PSD_BINARY_DIR) + " --prefix " + oracle::quote(prefix_) +
                            " 2>&1",
                        &out) != 0) {
            failure_ = "install: " + text(out);
            // Without an installed prefix there is nothing to compile against, and going on could
            // replace the install message with a compile error.
            return;
        }
        // The assignment stands before pkg-config inside the $(...) below, so it holds for that
        // one command and puts the prefix ahead of the system's own .pc files.
        const std::string pc = "PKG_CONFIG_PATH=" + oracle::quote(prefix_ + "/lib/pkgconfig") + " pkg-config";
        // PSD_EXAMPLE_FLAGS goes in unquoted, so it may hold several flags. With -Werror a mere
        // warning in the example fails the whole suite.
        if (oracle::run(std::string("cc -std=c99 -Wall -Wextra -Werror ") + PSD_EXAMPLE_FLAGS + " " + oracle::quote(kExample) + " $(" + pc +
                            " --cflags --libs psdfilter) -o " + oracle::quote(program_) + " 2>&1",
                        &out) != 0)
            failure_ = "compile: " + text(out);
    }
    void SetUp() override {
        // FAIL is fatal, and gtest skips the test body after a fatal failure in SetUp, so no test
        // runs a program that was not built.
        if (!failure_.empty()) FAIL() << failure_;
    }
    // Runs the example on input; its standard output goes to output.
    static int example(const std::string &input, const std::string &output, std::string *messages = nullptr) {
        Bytes err;
        // The inner redirection sends the image to the file; the 2>&1 outside the parentheses
        // sends only the messages to err. Without the parentheses both would land in the image
        // file.
        const int code = oracle::run("(LD_LIBRARY_PATH=" + oracle::quote(prefix_ + "/lib") + " " + oracle::quote(program_) +
                                         " " + oracle::quote(input) + " > " + oracle::quote(output) + ") 2>&1",
                                     &err);
        if (messages != nullptr) *messages = text(err);
        return code;
    }
    // Static because gtest makes a new fixture object for each test, while the install is shared
    // by all of them. An empty failure_ means the set-up succeeded.
    static std::string prefix_, program_, failure_;
};

std::string InstalledExample::prefix_, InstalledExample::program_, InstalledExample::failure_;

std::vector<std::string> corpusDocuments() { return tk::corpusDocuments(PSD_CORPUS_DIR); }

TEST_F(InstalledExample, WritesWhatPsdtoolWritesForEveryCorpusDocument) {
    const std::vector<std::string> documents = corpusDocuments();
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    const std::string ours = oracle::scratchPath("example.ppm"), theirs = oracle::scratchPath("psdtool.ppm");
    int converted = 0;
    for (const std::string &doc : documents) {
        // Drops the previous document's image so that it cannot be compared by mistake. The
        // example's own output needs no such step: the shell's > empties it at each run.
        std::remove(theirs.c_str());
        // psdtool's exit status decides which outcome is expected of the example, so there is no
        // list of convertible documents to maintain.
        const bool converts = oracle::run(std::string(PSDTOOL_PATH) + " convert " + oracle::quote(doc) + " " +
                                          oracle::quote(theirs) + " 2>/dev/null") == 0;
        std::string messages;
        const int code = example(doc, ours, &messages);
        if (converts) {
            ++converted;
            EXPECT_EQ(code, 0) << doc << ": " << messages;
            EXPECT_TRUE(oracle::readFile(ours) == oracle::readFile(theirs)) << doc;
        } else {
            EXPECT_EQ(code, 1) << doc;
            // Counts line ends, so a message without its final newline fails as well as one of two
            // lines.
            EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << doc << ": " << messages;
        }
    }
    // Guards against a hollow pass: if psdtool refused everything, the loop would check refusals
    // alone. At least 101 conversions are needed.
    EXPECT_GT(converted, 100);
}

TEST_F(InstalledExample, RefusesThirtyTwoBitGreyInOneLine) {
    const std::string doc = std::string(PSD_CORPUS_DIR) + "/psd-tools/colormodes__4x4_32bit_grayscale.psd";
    // A document that cannot be read shows up as empty here, and the test is skipped, not failed.
    if (oracle::readFile(doc).empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    std::string messages;
    EXPECT_EQ(example(doc, oracle::scratchPath("grey32.ppm"), &messages), 1);
    EXPECT_NE(messages.find("refused: its header claims 32 bits a channel"), std::string::npos) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
}

// A library path naming the installed prefix brings its kernel library in
// for the build tree's filter: psdtool must use that very copy.
TEST_F(InstalledExample, PsdtoolOfTheBuildTreeWorksBesideAnInstalledKernel) {
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    Bytes out;
    EXPECT_EQ(oracle::run("(LD_LIBRARY_PATH=" + oracle::quote(prefix_ + "/lib") + " " + PSDTOOL_PATH + " convert " +
                              oracle::quote(sample) + " " + oracle::quote(oracle::scratchPath("beside.ppm")) + ") 2>&1",
                          &out),
              0)
        << text(out);
    // The pixels alone take 96 * 64 * 3 = 18,432 bytes, and a PPM has a header before them, hence
    // the strict comparison.
    EXPECT_TRUE(oracle::readFile(oracle::scratchPath("beside.ppm")).size() > 96 * 64 * 3);
}

TEST(Readme, ShowsTheHostExampleWhole) {
    const std::string readme = text(oracle::readFile(std::string(PSD_SOURCE_DIR) + "/README.md"));
    // The marker takes in the newline after the opening fence, so body falls on the first
    // character of the code.
    const std::string marker = "<!-- examples/psd_to_ppm.c -->\n```c\n";
    const size_t start = readme.find(marker);
    // Must be fatal: adding the marker's length to npos would wrap round to a meaningless
    // position.
    ASSERT_NE(start, std::string::npos) << "the README has no copy of examples/psd_to_ppm.c";
    const size_t body = start + marker.size();
    // Stops at the first closing fence, which leaves the newline before it in the compared text;
    // the example must therefore end in a newline and hold no such fence itself.
    const size_t end = readme.find("```\n", body);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(readme.substr(body, end - body), text(oracle::readFile(kExample)));
}

}  // namespace
