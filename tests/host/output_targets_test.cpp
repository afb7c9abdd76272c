// Every writer, into every kind of output, as cp and sed -i treat them: a
// regular file is replaced whole and keeps its mode, a link's target is
// replaced, a FIFO or device is written into and never replaced, and
// success is reported only where the intended bytes landed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "psdhost.h"
#include "tests/support/oracle.h"
#include "tests/support/output_targets.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
using tk::OutputKind;
namespace oracle = tk::oracle;

const std::string kSample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";

PsdhostLibrary *library() {
    static PsdhostLibrary *loaded = psdhost_load(PSD_FILTER_PATH, nullptr, 0);
    return loaded;
}

int greyRow(void *, int32_t y, uint8_t *row) {
    for (int x = 0; x < 40; ++x) row[x] = static_cast<uint8_t>(x * 5 + y * 3);
    return 1;
}

bool psdtoolConverts(const std::string &in, const std::string &out) {
    return tk::psdtool(PSDTOOL_PATH, "convert " + oracle::quote(in) + " " + oracle::quote(out)).exitCode == 0;
}

// The sample as a PNG, the input of the PNG-to-document writer.
const std::string &samplePng() {
    static const std::string png = [] {
        const std::string path = oracle::scratchPath("targets_sample.png");
        psdtoolConverts(kSample, path);
        return path;
    }();
    return png;
}

struct Writer {
    const char *name;
    const char *extension;
    std::function<bool(const std::string &)> write;
};

const std::vector<Writer> &writers() {
    static const std::vector<Writer> all = {
        {"psdhost_write", ".psd",
         [](const std::string &path) {
             return psdhost_write(library(), path.c_str(), nullptr, 40, 30, PSDHOST_GREY8, nullptr, 0, greyRow, nullptr,
                                  nullptr, 0) == PSDHOST_OK;
         }},
        {"psdtool_to_png", ".png", [](const std::string &path) { return psdtoolConverts(kSample, path); }},
        {"psdtool_to_ppm", ".ppm", [](const std::string &path) { return psdtoolConverts(kSample, path); }},
        {"psdtool_to_document", ".psd", [](const std::string &path) { return psdtoolConverts(samplePng(), path); }},
    };
    return all;
}

class OutputTargets : public testing::TestWithParam<std::tuple<size_t, OutputKind>> {};

TEST_P(OutputTargets, TakeWholeBytesOrFailAndStayWhatTheyWere) {
    const Writer &writer = writers()[std::get<0>(GetParam())];
    const std::string folder = oracle::scratchPath(std::string("targets_") + writer.name + "_" +
                                                   tk::outputKindName(std::get<1>(GetParam())));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string reference = folder + "/reference" + writer.extension;
    ASSERT_TRUE(writer.write(reference));
    const Bytes wanted = oracle::readFile(reference);
    std::remove(reference.c_str());

    tk::OutputTarget target(std::get<1>(GetParam()), folder, std::string("out") + writer.extension);
    if (!target.made()) GTEST_SKIP() << "cannot make this kind of node here";
    const bool reported = writer.write(target.path());
    const Bytes landed = target.landed();
    EXPECT_EQ(reported, target.takesBytes());
    if (target.keepsBytes()) {
        EXPECT_TRUE(landed == wanted) << landed.size() << " bytes landed of " << wanted.size();
    }
    EXPECT_EQ(target.change(), "");
    EXPECT_TRUE(tk::leftoverTemporaries(folder).empty());
}


bool isLink(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Names that lead to no file one can write, refused as cp refuses them,
// before anything is made: nothing appears where they point, and nothing
// is left beside them.
TEST(OutputNames, LinksToNothingLoopsAndFoldersAreRefusedAndNothingIsMade) {
    for (const Writer &writer : writers()) {
        const std::string folder = oracle::scratchPath(std::string("refused_") + writer.name);
        ASSERT_EQ(oracle::run("rm -rf " + oracle::quote(folder) + " && mkdir -p " + oracle::quote(folder)), 0);
        const std::string dangling = folder + "/dangling" + writer.extension;
        const std::string loop = folder + "/loop" + writer.extension;
        const std::string asFolder = folder + "/folder" + writer.extension;
        ASSERT_EQ(symlink("missing-target", dangling.c_str()), 0);
        ASSERT_EQ(symlink(("loop" + std::string(writer.extension)).c_str(), loop.c_str()), 0);
        ASSERT_EQ(mkdir(asFolder.c_str(), 0755), 0);
        for (const std::string &out : {dangling, loop, asFolder}) EXPECT_FALSE(writer.write(out)) << writer.name << " " << out;
        EXPECT_FALSE(exists(folder + "/missing-target")) << writer.name;
        EXPECT_TRUE(isLink(dangling) && isLink(loop)) << writer.name;
        Bytes listing;
        oracle::run("ls -A " + oracle::quote(folder) + " " + oracle::quote(asFolder), &listing);
        EXPECT_EQ(std::string(listing.begin(), listing.end()),
                  oracle::scratchPath(std::string("refused_") + writer.name) + ":\ndangling" + writer.extension + "\nfolder" +
                      writer.extension + "\nloop" + writer.extension + "\n\n" + asFolder + ":\n")
            << writer.name;
    }
}

// A new output has the permission bits any new file has, those the umask
// leaves, as cp makes one; the temporary files in TMPDIR stay private.
TEST(OutputNames, ANewOutputHasTheBitsTheUmaskLeaves) {
    const mode_t before = umask(027);
    for (const Writer &writer : writers()) {
        const std::string out = oracle::scratchPath(std::string("new_") + writer.name + writer.extension);
        std::remove(out.c_str());
        ASSERT_TRUE(writer.write(out)) << writer.name;
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << writer.name;
    }
    umask(before);
}

TEST(OutputNames, PsdtoolSaysWhyANameCannotBeWritten) {
    const std::string folder = oracle::scratchPath("refused_words");
    ASSERT_EQ(oracle::run("rm -rf " + oracle::quote(folder) + " && mkdir -p " + oracle::quote(folder + "/dir.png")), 0);
    ASSERT_EQ(symlink("nowhere.png", (folder + "/dangling.png").c_str()), 0);
    ASSERT_EQ(symlink("loop.png", (folder + "/loop.png").c_str()), 0);
    const struct {
        const char *name, *words;
    } cases[] = {
        {"dir.png", "cannot write the PNG: it is a folder"},
        {"dangling.png", "cannot write the PNG: a symbolic link to a file that does not exist, not written through"},
        {"loop.png", "cannot write the PNG: Too many levels of symbolic links"},
    };
    for (const auto &c : cases) {
        const std::string out = folder + "/" + c.name;
        const tk::ToolRun r = tk::psdtool(PSDTOOL_PATH, "convert " + oracle::quote(kSample) + " " + oracle::quote(out));
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.output, "psdtool: " + out + ": " + c.words + "\n");
    }
}

// Every file a writer makes beside its output or in the temporary folder
// is created exclusively and not through a link, under a name no one can
// guess, and opened again only through the descriptor that made it: as
// strace sees the system calls, no name of such a file is opened otherwise.
TEST(OutputNames, TemporaryFilesAreMadeExclusivelyUnderRandomNamesAndNeverOpenedByNameAgain) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string folder = oracle::scratchPath("temporary_names");
    ASSERT_EQ(oracle::run("rm -rf " + oracle::quote(folder) + " && mkdir -p " + oracle::quote(folder)), 0);
    const std::string log = folder + "/trace";
    const std::string tool = oracle::quote(PSDTOOL_PATH), sample = oracle::quote(kSample);
    const std::string commands[] = {
        tool + " convert " + sample + " " + oracle::quote(folder + "/a.png"),
        tool + " convert " + sample + " " + oracle::quote(folder + "/a.ppm"),
        tool + " convert " + oracle::quote(folder + "/a.png") + " " + oracle::quote(folder + "/a.psd"),
        "cat " + sample + " | " + tool + " convert - " + oracle::quote(folder + "/b.png"),
        tool + " convert " + sample + " - --to psd > /dev/null",
    };
    const std::regex temporary(R"re(openat\(AT_FDCWD, "([^"]*(\.tmp-|/psdtool-)[^"]*)", ([A-Z_|]+))re");
    std::set<std::string> names;
    for (const std::string &command : commands) {
        // LeakSanitizer cannot work under a tracer: its check alone is off
        // there, and every other report still fails the run.
        ASSERT_EQ(oracle::run("TMPDIR=" + oracle::quote(folder) + " ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq"
                              " -e trace=openat -o " + oracle::quote(log) + " sh -c " + oracle::quote(command)),
                  0)
            << command;
        std::ifstream in(log);
        int made = 0;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, temporary)) continue;
            ++made;
            EXPECT_NE(m[3].str().find("O_EXCL"), std::string::npos) << line;
            EXPECT_NE(m[3].str().find("O_NOFOLLOW"), std::string::npos) << line;
            const std::string name = m[1].str();
            EXPECT_TRUE(std::regex_search(name, std::regex("(\\.tmp-|psdtool-)[0-9a-f]{16}"))) << name;
            EXPECT_TRUE(names.insert(name).second) << name << " was made twice";
        }
        EXPECT_GE(made, 1) << command;
    }
    EXPECT_TRUE(tk::leftoverTemporaries(folder).empty());
}

// Rows asked for while the temporary file is being written: the test puts a
// link to another file in its place. The write must not follow it, and the
// link must not become the output.
int plantingRow(void *user, int32_t y, uint8_t *row) {
    const auto *folder = static_cast<const std::string *>(user);
    if (y == 0) {
        DIR *dir = opendir(folder->c_str());
        for (dirent *e = dir ? readdir(dir) : nullptr; e != nullptr; e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.find(".tmp-") == std::string::npos) continue;
            const std::string path = *folder + "/" + name;
            std::remove(path.c_str());
            if (symlink("victim", path.c_str()) != 0) return 0;
        }
        if (dir != nullptr) closedir(dir);
    }
    return greyRow(nullptr, y, row);
}

TEST(OutputNames, ALinkPlantedAtTheTemporaryNameNeverRedirectsTheWrite) {
    const std::string folder = oracle::scratchPath("planted");
    ASSERT_EQ(oracle::run("rm -rf " + oracle::quote(folder) + " && mkdir -p " + oracle::quote(folder)), 0);
    const Bytes victim = {'k', 'e', 'e', 'p'};
    oracle::writeFile(folder + "/victim", victim);
    const std::string out = folder + "/out.psd";
    std::string user = folder;
    char why[256] = "";
    const int32_t status = psdhost_write(library(), out.c_str(), nullptr, 40, 30, PSDHOST_GREY8, nullptr, 0, plantingRow,
                                         &user, why, sizeof why);
    EXPECT_EQ(status, PSDHOST_WRITE_FAILED) << why;
    EXPECT_NE(std::string(why).find("no longer leads to it"), std::string::npos) << why;
    EXPECT_EQ(oracle::readFile(folder + "/victim"), victim);
    EXPECT_FALSE(exists(out));
}

INSTANTIATE_TEST_SUITE_P(Writers, OutputTargets,
                         testing::Combine(testing::Range<size_t>(0, 4), testing::ValuesIn(tk::everyOutputKind())),
                         [](const testing::TestParamInfo<std::tuple<size_t, OutputKind>> &i) {
                             return std::string(writers()[std::get<0>(i.param)].name) + "_" +
                                    tk::outputKindName(std::get<1>(i.param));
                         });

}  // namespace
