// The README's host example as a new user builds it: against an installed
// prefix, with pkg-config alone. It writes the same PPM as psdtool for every
// corpus document psdtool converts, and refuses the rest; the README shows
// the file as it is.
#include <gtest/gtest.h>

#include "psdhost.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/oracle.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

// Drives the installed programs through shell commands and compares what they print and write with
// psdtool's output, with fixed text or with the documentation pages. The InstalledExample tests
// share one prefix and one compiled program, made before the first of them runs. The recipe tests
// instead cut shell blocks out of the Markdown pages and run each in a work folder of its own,
// where the tests then look for the files it made. Tests that need a corpus, a Python module or
// the GNOME part skip themselves where it is missing.
const std::string kExample = std::string(PSD_SOURCE_DIR) + "/examples/psd_to_ppm.c";

std::string text(const Bytes &b) { return std::string(b.begin(), b.end()); }

// The build tree installed once into a prefix of this process's own, and
// the example compiled against it.
class InstalledExample : public testing::Test {
protected:
    // GoogleTest calls this once for the suite. The install must come first, since the compile
    // step takes its flags from the prefix. A failure is kept as text in failure_ rather than
    // reported here, so that SetUp can fail each test with the command's own output.
    static void SetUpTestSuite() {
        prefix_ = oracle::scratchPath("prefix");
        program_ = oracle::scratchPath("psd_to_ppm");
        Bytes out;
        if (oracle::run("cmake --install " + oracle::quote(PSD_BINARY_DIR) + " --prefix " + oracle::quote(prefix_) +
                            " 2>&1",
                        &out) != 0) {
            failure_ = "install: " + text(out);
            return;
        }
        // The variable stands before pkg-config inside the command substitution, so it holds for
        // that call alone. The substitution is left unquoted in the compile line below because the
        // shell must split the flags into separate words.
        const std::string pc = "PKG_CONFIG_PATH=" + oracle::quote(prefix_ + "/lib/pkgconfig") + " pkg-config";
        if (oracle::run(std::string("cc -std=c99 -Wall -Wextra -Werror ") + PSD_EXAMPLE_FLAGS + " " + oracle::quote(kExample) + " $(" + pc +
                            " --cflags --libs psdfilter) -o " + oracle::quote(program_) + " 2>&1",
                        &out) != 0)
            failure_ = "compile: " + text(out);
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test's body, so no test goes
        // on without the prefix or the program.
        if (!failure_.empty()) FAIL() << failure_;
    }
    // Runs the example on input; its standard output goes to output.
    static int example(const std::string &input, const std::string &output, std::string *messages = nullptr) {
        Bytes err;
        // The inner redirection sends the picture to the output file; the outer 2>&1 then joins
        // only the error text to what is captured, so err holds messages and no pixels. Without
        // LD_LIBRARY_PATH the program has to find its libraries by the paths it was built with.
        const int code = oracle::run("(env -u LD_LIBRARY_PATH " + oracle::quote(program_) + " " + oracle::quote(input) +
                                         " > " + oracle::quote(output) + ") 2>&1",
                                     &err);
        if (messages != nullptr) *messages = text(err);
        return code;
    }
    static std::string prefix_, program_, failure_;
};

std::string InstalledExample::prefix_, InstalledExample::program_, InstalledExample::failure_;

std::vector<std::string> corpusDocuments() { return tk::corpusDocuments(PSD_CORPUS_DIR); }

// What a command prints, its last line without the newline.
std::string lastLineOf(const std::string &command) {
    Bytes out;
    oracle::run(command, &out);
    std::string s = text(out);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    // With several lines the text after the last newline is kept, so "a\nb" gives "b"; with one
    // line the whole string is. The loop above must drop trailing newlines first, or the last line
    // would come out empty.
    return s.substr(s.find_last_of('\n') == std::string::npos ? 0 : s.find_last_of('\n') + 1);
}

// One version number, wherever a user reads it.
TEST_F(InstalledExample, EveryPlaceThatNamesTheVersionNamesTheSameNumber) {
    const std::string version = PSDHOST_VERSION_STRING;
    // The macro is the number this test was compiled with, the function's the number of the
    // library it runs with; a header and a library out of step differ here.
    EXPECT_EQ(version, psdhost_version());
    Bytes out;
    oracle::run("env -u LD_LIBRARY_PATH " + oracle::quote(prefix_ + "/bin/psdtool") + " --version", &out);
    // Only the first line is compared, so --version may print more below it.
    EXPECT_EQ(text(out).substr(0, text(out).find('\n')), "psdtool " + version);
    EXPECT_EQ(oracle::run("test -f " + oracle::quote(prefix_ + "/lib/libpsdhost.so." + version)), 0);
    EXPECT_EQ(lastLineOf("PKG_CONFIG_PATH=" + oracle::quote(prefix_ + "/lib/pkgconfig") + " pkg-config --modversion psdfilter"),
              version);
    EXPECT_EQ(lastLineOf("cd " + oracle::quote(PSD_SOURCE_DIR) + " && /usr/bin/python3 setup.py --version 2>/dev/null"), version);
    const std::string python = prefix_ + "/lib/python3/dist-packages";
    // The Python package is an optional part of the install; its version is checked only where its
    // folder exists.
    if (oracle::run("test -d " + oracle::quote(python + "/psdfilter")) == 0) {
        EXPECT_EQ(lastLineOf("PYTHONPATH=" + oracle::quote(python) +
                             " /usr/bin/python3 -c 'import psdfilter; print(psdfilter.__version__)'"),
                  version);
    }
}

// A PPM in 8 bits: one of 16-bit samples (maxval 65535, as psdtool writes a
// 16-bit RGB document) reduced as the library reduces them, x * 255 / 65535
// rounded; an 8-bit one as it is.
Bytes eightBitPpm(const Bytes &ppm) {
    // The maximum value is the last field of a PPM header and ends in one whitespace byte, so the
    // samples start right after this text. Where it is not found, the picture is returned
    // unchanged.
    const std::string head = "65535\n";
    const auto at = std::search(ppm.begin(), ppm.end(), head.begin(), head.end());
    if (at == ppm.end()) return ppm;
    Bytes out(ppm.begin(), at);
    const std::string eight = "255\n";
    out.insert(out.end(), eight.begin(), eight.end());
    // Samples are two bytes, high byte first. Adding 32767, half the divisor rounded down, makes
    // the division round to nearest: the bytes 80 00 are 32768, and (32768 * 255 + 32767) / 65535
    // gives 128. The largest product, 65535 * 255, fits easily in 32 bits.
    for (auto p = at + static_cast<long>(head.size()); p + 1 < ppm.end(); p += 2)
        out.push_back(static_cast<uint8_t>(((unsigned{p[0]} << 8 | p[1]) * 255u + 32767u) / 65535u));
    return out;
}

TEST_F(InstalledExample, WritesWhatPsdtoolWritesForEveryCorpusDocument) {
    const std::vector<std::string> documents = corpusDocuments();
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    // Both paths are used again for each document.
    const std::string ours = oracle::scratchPath("example.ppm"), theirs = oracle::scratchPath("psdtool.ppm");
    int converted = 0;
    for (const std::string &doc : documents) {
        // Removed before each conversion, so that a picture left from the document before cannot
        // be taken for this one's.
        std::remove(theirs.c_str());
        const bool converts = oracle::run(std::string(PSDTOOL_PATH) + " convert " + oracle::quote(doc) + " " +
                                          oracle::quote(theirs) + " 2>/dev/null") == 0;
        std::string messages;
        // The example runs whether or not psdtool converted the document, because the two must
        // agree on refusals as well.
        const int code = example(doc, ours, &messages);
        if (converts) {
            ++converted;
            EXPECT_EQ(code, 0) << doc << ": " << messages;
            EXPECT_TRUE(oracle::readFile(ours) == eightBitPpm(oracle::readFile(theirs))) << doc;
        } else {
            EXPECT_EQ(code, 1) << doc;
            // One newline in the messages means one line of error text, neither silence nor a
            // longer report.
            EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << doc << ": " << messages;
        }
    }
    // Keeps the test from passing on a corpus where almost every document is refused and hardly a
    // picture is compared.
    EXPECT_GT(converted, 100);
}

TEST_F(InstalledExample, RefusesADamagedDocumentInOneLine) {
    const std::string doc = std::string(PSD_CORPUS_DIR) + "/psd-tools/blend-modes__group-divider-blend-mode.psd";
    // An empty read is taken to mean that the corpus is not there.
    if (oracle::readFile(doc).empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    std::string messages;
    EXPECT_EQ(example(doc, oracle::scratchPath("damaged.ppm"), &messages), 1);
    EXPECT_NE(messages.find("but the file holds 1606 bytes of image data"), std::string::npos) << messages;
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
    // The pixels alone take 96 * 64 * 3 = 18432 bytes, and the PPM header comes on top, so a whole
    // picture is larger than that.
    EXPECT_TRUE(oracle::readFile(oracle::scratchPath("beside.ppm")).size() > 96 * 64 * 3);
}

// The pages a user reads: the README and every page of docs/.
std::vector<std::string> documentationPages() {
    // README.md comes first and the pages of docs/ follow in the order ls lists them. A search
    // that stops at its first match, as readmeRecipe does, therefore prefers the README.
    std::vector<std::string> pages = {std::string(PSD_SOURCE_DIR) + "/README.md"};
    Bytes listing;
    oracle::run("ls " + oracle::quote(std::string(PSD_SOURCE_DIR) + "/docs") + "/*.md", &listing);
    std::string line;
    // A line is added when its newline is met, so each path in the listing has to end in one, as
    // ls writes them.
    for (const char c : text(listing))
        if (c == '\n') pages.push_back(line), line.clear();
        else line += c;
    return pages;
}

// A shell block of a page, the one after its "recipe: NAME" marker.
std::string readmeRecipe(const std::string &name) {
    // The marker takes in the opening fence, so a recipe is found only when its sh block starts on
    // the very next line.
    const std::string marker = "<!-- recipe: " + name + " -->\n```sh\n";
    for (const std::string &page : documentationPages()) {
        const std::string content = text(oracle::readFile(page));
        const size_t start = content.find(marker);
        if (start == std::string::npos) continue;
        const size_t body = start + marker.size();
        // The block runs to the next closing fence; the second argument is a length, hence the
        // subtraction of body.
        return content.substr(body, content.find("```\n", body) - body);
    }
    // No page has the recipe. runRecipe turns the empty string into exit code -1 with a message.
    return "";
}

// The names of every recipe the pages mark.
std::vector<std::string> recipesOfThePages() {
    std::vector<std::string> names;
    const std::string marker = "<!-- recipe: ";
    for (const std::string &page : documentationPages()) {
        const std::string content = text(oracle::readFile(page));
        // Searching on from at + 1 finds further markers on the same page. A name marked twice is
        // listed twice.
        for (size_t at = content.find(marker); at != std::string::npos; at = content.find(marker, at + 1)) {
            const size_t from = at + marker.size();
            names.push_back(content.substr(from, content.find(" -->", from) - from));
        }
    }
    // Sorted, so that moving a recipe to another page does not change the result.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs a recipe as a user does, in a folder that holds what the README
// names (the build tree as build/default, examples, samples, a doc.psd),
// against a fresh prefix, with LD_LIBRARY_PATH unset and Debian's python3
// and compilers first; a recipe that starts from an installed prefix gets
// one made before it.
tk::ToolRun runRecipe(const std::string &name, bool installFirst = false) {
    // The tests find a recipe's files by asking scratchPath for the same "recipe_" name again, so
    // this prefix and theirs must stay alike.
    const std::string work = oracle::scratchPath("recipe_" + name), prefix = work + "/prefix";
    const std::string source = PSD_SOURCE_DIR;
    // Clearing the folder first keeps files of an earlier run from satisfying a test. The build
    // tree, examples and samples are links to the real folders, so writing through them changes
    // the originals; doc.psd is a copy.
    oracle::run("rm -rf " + oracle::quote(work) + " && mkdir -p " + oracle::quote(work + "/build") + " && ln -s " +
                oracle::quote(PSD_BINARY_DIR) + " " + oracle::quote(work + "/build/default") + " && ln -s " +
                oracle::quote(source + "/examples") + " " + oracle::quote(work + "/examples") + " && ln -s " +
                oracle::quote(source + "/samples") + " " + oracle::quote(work + "/samples") + " && cp " +
                oracle::quote(source + "/samples/sample.psd") + " " + oracle::quote(work + "/doc.psd"));
    const std::string recipe = readmeRecipe(name);
    if (recipe.empty()) return tk::ToolRun{-1, "the README has no recipe " + name};
    if (installFirst && oracle::run("cmake --install " + oracle::quote(PSD_BINARY_DIR) + " --prefix " +
                                    oracle::quote(prefix) + " >/dev/null") != 0)
        return tk::ToolRun{-1, "cannot install"};
    // With -e the shell stops at the first command that fails, so a failure in the middle of a
    // recipe reaches the exit code. The recipe reads PREFIX and CFLAGS from its environment, and
    // is quoted whole so that the outer shell expands nothing in it.
    return tk::shell("cd " + oracle::quote(work) + " && env -u LD_LIBRARY_PATH PATH=/usr/bin:$PATH PREFIX=" +
                     oracle::quote(prefix) + " CFLAGS=" + oracle::quote(PSD_EXAMPLE_FLAGS) + " sh -e -c " +
                     oracle::quote(recipe));
}

// Every recipe a page marks is one of those the tests below run.
TEST(ReadmeRecipes, EveryRecipeOfEveryPageIsRunByATest) {
    // The web- recipes are run by the package's tests (tests/web/recipe_test.mjs).
    const std::vector<std::string> run = {"dask-example",     "installed-example", "installed-loader",
                                          "installed-python", "readme-psdtool",    "web-node"};
    // The order counts: the pages' names come sorted, so the list above must be in alphabetical
    // order. A new recipe fails here until it is added, and so does one marked twice.
    EXPECT_EQ(recipesOfThePages(), run);
}

TEST(ReadmeRecipes, PsdtoolsExampleConvertsDescribesAndListsLayers) {
    const tk::ToolRun r = runRecipe("readme-psdtool");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("samples/sample.psd: 96 x 64, 24 bits per pixel"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("samples/sample.psd: 1 layer\n   0  L1  (pixel, 96 x 64 at (0, 0))"), std::string::npos)
        << r.output;
    const Bytes png = oracle::readFile(oracle::scratchPath("recipe_readme-psdtool/sample.png"));
    const Bytes layer = oracle::readFile(oracle::scratchPath("recipe_readme-psdtool/layer.png"));
    ASSERT_GT(png.size(), 24u);
    ASSERT_GT(layer.size(), 24u);
    // A PNG opens with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type,
    // so bytes 16 to 23 are the width and height. The size checks above make these ranges valid.
    EXPECT_EQ(Bytes(layer.begin() + 16, layer.begin() + 24), Bytes(png.begin() + 16, png.begin() + 24))
        << "the layer covers the canvas: the same width and height";
}

TEST(ReadmeRecipes, TheInstalledExampleAndPsdtoolRunFromTheirPrefix) {
    const tk::ToolRun r = runRecipe("installed-example");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string prefix = oracle::scratchPath("recipe_installed-example/prefix");
    // The printed path shows that the filter came from the prefix and not from the build tree.
    EXPECT_NE(r.output.find("filter: " + prefix + "/lib/psdfilter/psdflt.so"), std::string::npos) << r.output;
    EXPECT_GT(oracle::readFile(oracle::scratchPath("recipe_installed-example/sample.ppm")).size(), 96u * 64 * 3);
}

TEST(ReadmeRecipes, ThePythonPackageRunsFromThePrefix) {
    if (oracle::run("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) GTEST_SKIP() << "numpy is missing";
    if (oracle::readFile(std::string(PSD_BINARY_DIR) + "/python/psdfilter/__init__.py").empty())
        GTEST_SKIP() << "the Python package is not built";
    const tk::ToolRun r = runRecipe("installed-python");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The array's shape is height, width, channels, so the 96 x 64 sample prints as (64, 96, 3),
    // while the layer's box gives the horizontal extent first.
    EXPECT_NE(r.output.find("\n(64, 96, 3)\n[('L1', (0, 0, 96, 64))]\n"), std::string::npos) << r.output;
}

TEST(ReadmeRecipes, TheDaskExampleConvertsAFolder) {
    if (oracle::run("/usr/bin/python3 -c 'import numpy, distributed' 2>/dev/null") != 0)
        GTEST_SKIP() << "numpy or dask.distributed (python3-distributed) is missing";
    if (oracle::readFile(std::string(PSD_BINARY_DIR) + "/python/psdfilter/__init__.py").empty())
        GTEST_SKIP() << "the Python package is not built";
    const tk::ToolRun r = runRecipe("dask-example");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("2 of 2 documents converted"), std::string::npos) << r.output;
    const std::string pngs = oracle::scratchPath("recipe_dask-example/pngs");
    EXPECT_TRUE(oracle::readFile(pngs + "/a.png") == oracle::readFile(pngs + "/b.png"));
    // Two empty reads would also compare equal above; the size rules that out.
    EXPECT_GT(oracle::readFile(pngs + "/a.png").size(), 100u);
}

TEST(ReadmeRecipes, TheLoadersPrivateCacheNamesTheLoaderAndMakesThumbnails) {
#ifdef PSD_SANITIZED
    GTEST_SKIP() << "gdk-pixbuf's own tools cannot load a loader built with sanitizers";
#endif
    if (oracle::run("command -v gdk-pixbuf-thumbnailer >/dev/null && pkg-config --exists gdk-pixbuf-2.0") != 0 ||
        oracle::readFile(std::string(PSD_BINARY_DIR) + "/gnome/loaders.cache").empty())
        GTEST_SKIP() << "the GNOME loader is not built here";
    const std::string work = oracle::scratchPath("recipe_installed-loader");
    // This recipe starts from an installed prefix, so runRecipe is told to make one first.
    const tk::ToolRun r = runRecipe("installed-loader", true);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(text(oracle::readFile(work + "/loaders.cache")).find("libpixbufloader-psd.so"), std::string::npos);
    EXPECT_GT(oracle::readFile(work + "/thumb.png").size(), 100u);
}

// The installed thumbnailer entry names the installed psdtool, whose
// command line, with the file manager's size, input and output put in,
// makes a thumbnail of that size.
TEST_F(InstalledExample, TheThumbnailerEntryMakesThumbnails) {
    const std::string entry = text(oracle::readFile(prefix_ + "/share/thumbnailers/psdfilter.thumbnailer"));
    if (entry.empty()) GTEST_SKIP() << "the GNOME part is not built here";
    const size_t at = entry.find("\nExec=");
    ASSERT_NE(at, std::string::npos) << entry;
    // The match begins at the newline before Exec, and "\nExec=" is 6 characters long. With the
    // match at 10 and the line's end at 40, the command starts at 16 and is 24 characters long.
    std::string command = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
    const std::string thumb = oracle::scratchPath("entry_thumb.png");
    // Each field code is two characters, which is the length replaced below. The paths go in
    // already quoted, because the finished command is handed to a shell.
    for (const auto &[field, value] : std::vector<std::pair<std::string, std::string>>{
             {"%s", "32"}, {"%i", oracle::quote(std::string(PSD_SOURCE_DIR) + "/samples/sample.psd")}, {"%o", oracle::quote(thumb)}}) {
        const size_t where = command.find(field);
        ASSERT_NE(where, std::string::npos) << command;
        command.replace(where, 2, value);
    }
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // command begins with the installed psdtool.
    EXPECT_EQ(command.rfind(prefix_ + "/bin/psdtool thumbnail", 0), 0u) << command;
    ASSERT_EQ(oracle::run("env -u LD_LIBRARY_PATH " + command), 0) << command;
    const Bytes png = oracle::readFile(thumb);
    ASSERT_GT(png.size(), 24u);
    // IHDR: the 96 x 64 sample fitted into 32 pixels.
    EXPECT_EQ((png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]), 32);
    // The longer side, 96, becomes 32, and the height follows in proportion: 64 * 32 / 96 is
    // 21.33, so 21.
    EXPECT_EQ((png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]), 21);
}

// Every installed ELF file finds what it needs relative to itself: no
// empty entry (the working directory), no folder of the build.
TEST_F(InstalledExample, EveryInstalledFilesRunPathIsRelativeToItself) {
    Bytes listing;
    ASSERT_EQ(oracle::run("find " + oracle::quote(prefix_) + " -type f", &listing), 0);
    int examined = 0;
    for (const std::string &file : [&] {
             std::vector<std::string> files;
             std::string line;
             for (const char c : text(listing))
                 if (c == '\n') files.push_back(line), line.clear();
                 else line += c;
             return files;
         }()) {
        Bytes dynamic;
        // readelf fails on a file that is not ELF, such as a header or a text file, and the loop
        // passes over it.
        if (oracle::run("readelf -d " + oracle::quote(file) + " 2>/dev/null", &dynamic) != 0) continue;
        ++examined;
        const std::string d = text(dynamic);
        for (size_t at = d.find("(RUNPATH)"); at != std::string::npos; at = d.find("(RUNPATH)", at + 1)) {
            const size_t open = d.find('[', at), close = d.find(']', open);
            // readelf prints the run path between brackets with colons between its entries. The
            // added colon ends the last entry like the others, so the loop below sees it too; a
            // path ending in a colon of its own yields an empty entry, which fails the check.
            std::string entries = d.substr(open + 1, close - open - 1) + ":";
            for (size_t from = 0, colon; (colon = entries.find(':', from)) != std::string::npos; from = colon + 1) {
                const std::string entry = entries.substr(from, colon - from);
                EXPECT_EQ(entry.rfind("$ORIGIN", 0), 0u) << file << " has the run path entry '" << entry << "'";
            }
        }
        // RPATH is the older tag, which the loader searches before LD_LIBRARY_PATH, unlike
        // RUNPATH; no installed file may carry it.
        EXPECT_EQ(d.find("(RPATH)"), std::string::npos) << file;
    }
    // Without a least number the test would pass if the listing were empty or readelf were
    // missing.
    EXPECT_GE(examined, 5);
}

TEST(Readme, TheCInterfacePageShowsTheHostExampleWhole) {
    const std::string readme = text(oracle::readFile(std::string(PSD_SOURCE_DIR) + "/docs/c-interface.md"));
    const std::string marker = "<!-- examples/psd_to_ppm.c -->\n```c\n";
    const size_t start = readme.find(marker);
    ASSERT_NE(start, std::string::npos) << "docs/c-interface.md has no copy of examples/psd_to_ppm.c";
    const size_t body = start + marker.size();
    // The copy ends at the first closing fence after the marker, so the example itself must not
    // hold such a line.
    const size_t end = readme.find("```\n", body);
    ASSERT_NE(end, std::string::npos);
    // Compared byte for byte, spaces and the last newline included: a change to the example has to
    // be made in the page as well.
    EXPECT_EQ(readme.substr(body, end - body), text(oracle::readFile(kExample)));
}

}  // namespace
