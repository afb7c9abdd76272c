// psdtool as a command-line tool among others: pipes in both directions,
// its version, output folders, inputs that are no files, help.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "tests/support/oracle.h"
#include "tests/support/psd_builder.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

struct Shell {
    int exitCode;
    std::string output;
};

// A shell command line, with the temporary folder set to one the test can
// look into afterwards.
Shell sh(const std::string &commandLine, const std::string &temporaryFolder) {
    Bytes out;
    const int code = oracle::run("TMPDIR=" + oracle::quote(temporaryFolder) + " sh -c " + oracle::quote(commandLine), &out);
    return Shell{code, std::string(out.begin(), out.end())};
}

std::string tool() { return oracle::quote(PSDTOOL_PATH); }

std::string freshFolder(const std::string &name) {
    const std::string dir = oracle::scratchPath(name);
    oracle::run("rm -rf " + oracle::quote(dir) + " && mkdir -p " + oracle::quote(dir));
    return dir;
}

bool isEmptyFolder(const std::string &dir) {
    Bytes listing;
    oracle::run("ls -A " + oracle::quote(dir), &listing);
    return listing.empty();
}

// Pillow's view of a picture: mode, size and pixels, one line of text.
std::string pillowView(const std::string &readFrom) {
    Bytes out;
    oracle::run("/usr/bin/python3 -c " +
                    oracle::quote("import sys, io, hashlib; from PIL import Image; "
                                  "data = sys.stdin.buffer.read() if sys.argv[1] == '-' else open(sys.argv[1], 'rb').read(); "
                                  "im = Image.open(io.BytesIO(data)); "
                                  "print(im.mode, im.size, hashlib.sha1(im.tobytes()).hexdigest())") +
                    " " + readFrom,
                &out);
    return std::string(out.begin(), out.end());
}

const std::string kSample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";

TEST(PsdtoolPipes, PicturesStreamOutAndInWithTheSamePixelsAsFiles) {
    if (!oracle::havePillow()) GTEST_SKIP() << "Pillow is missing";
    const std::string temp = freshFolder("pipes_tmp"), dir = freshFolder("pipes");
    const std::string png = dir + "/sample.png";
    ASSERT_EQ(sh(tool() + " convert " + oracle::quote(kSample) + " " + oracle::quote(png), temp).exitCode, 0);
    const std::string fromFile = pillowView(oracle::quote(png));
    ASSERT_NE(fromFile.find("RGB (96, 64)"), std::string::npos) << fromFile;
    // To a pipe: only the picture reaches standard output.
    Bytes piped;
    ASSERT_EQ(oracle::run(tool() + " convert " + oracle::quote(kSample) + " - --to png 2>/dev/null", &piped), 0);
    const std::string pipedPng = dir + "/piped.png";
    oracle::writeFile(pipedPng, piped);
    EXPECT_EQ(pillowView(oracle::quote(pipedPng)), fromFile);
    EXPECT_EQ(sh(tool() + " convert " + oracle::quote(kSample) + " - --to png | /usr/bin/python3 -c " +
                     oracle::quote("import sys, io; from PIL import Image; Image.open(io.BytesIO(sys.stdin.buffer.read())).load()"),
                 temp)
                  .exitCode,
              0);
    // From a pipe, PNG and Netpbm, into documents.
    const std::string ppm = dir + "/sample.ppm";
    ASSERT_EQ(sh(tool() + " convert " + oracle::quote(kSample) + " " + oracle::quote(ppm), temp).exitCode, 0);
    for (const std::string &source : {png, ppm}) {
        const std::string ext = source.substr(source.size() - 3), doc = dir + "/from_pipe_" + ext + ".psd";
        const Shell r = sh("cat " + oracle::quote(source) + " | " + tool() + " convert - " + oracle::quote(doc) + " --from " + ext, temp);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string back = doc + ".png";
        ASSERT_EQ(sh(tool() + " convert " + oracle::quote(doc) + " " + oracle::quote(back), temp).exitCode, 0);
        EXPECT_EQ(pillowView(oracle::quote(back)), fromFile) << ext;
    }
    EXPECT_TRUE(isEmptyFolder(temp));
}

TEST(PsdtoolPipes, DocumentsPassThroughATemporaryFileRemovedOnEveryWayOut) {
    if (!oracle::havePillow()) GTEST_SKIP() << "Pillow is missing";
    const std::string temp = freshFolder("pipes_doc_tmp"), dir = freshFolder("pipes_doc");
    const std::string png = dir + "/sample.png";
    ASSERT_EQ(sh(tool() + " convert " + oracle::quote(kSample) + " " + oracle::quote(png), temp).exitCode, 0);
    // A document in from a pipe, a document out to one.
    const Shell through = sh("cat " + oracle::quote(kSample) + " | " + tool() + " convert - - --from psd --to png | " + tool() +
                                 " convert - " + oracle::quote(dir + "/again.psd") + " --from png",
                             temp);
    ASSERT_EQ(through.exitCode, 0) << through.output;
    const Shell toPipe = sh(tool() + " convert " + oracle::quote(png) + " - --to psd > " + oracle::quote(dir + "/piped.psd"), temp);
    ASSERT_EQ(toPipe.exitCode, 0) << toPipe.output;
    const Bytes piped = oracle::readFile(dir + "/piped.psd");
    ASSERT_GT(piped.size(), 40u);
    EXPECT_EQ(Bytes(piped.begin(), piped.begin() + 4), (Bytes{'8', 'B', 'P', 'S'}));
    // A broken document from a pipe fails with one line and leaves nothing.
    const Shell broken = sh("echo not a document | " + tool() + " convert - " + oracle::quote(dir + "/x.png") + " --from psd 2>&1", temp);
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(std::count(broken.output.begin(), broken.output.end(), '\n'), 1) << broken.output;
    EXPECT_TRUE(isEmptyFolder(temp));
    struct stat st {};
    EXPECT_NE(stat((dir + "/x.png").c_str(), &st), 0);
}

// A 40 x 30 header followed by zeros without end, from a pipe: kept no
// further than the document it describes (its black picture), the rest
// left unread with a warning, nothing left in the temporary folder.
TEST(PsdtoolPipes, AnEndlessStreamCostsNoMoreThanItsHeaderAllows) {
    const std::string temp = freshFolder("endless_tmp"), dir = freshFolder("endless");
    const std::string endless =
        "/usr/bin/python3 -c " +
        oracle::quote("import sys\n"
                      "o = sys.stdout.buffer\n"
                      "o.write(b'8BPS\\0\\1' + bytes(6) + b'\\0\\3\\0\\0\\0\\x1e\\0\\0\\0\\x28\\0\\x08\\0\\3' + bytes(14))\n"
                      "z = bytes(1 << 16)\n"
                      "try:\n"
                      "    for i in range(1 << 18): o.write(z)\n"
                      "except BrokenPipeError: pass\n"
                      "sys.stderr = None\n");
    for (const char *from : {"", " --from psd"}) {
        const std::string png = dir + "/x.png";
        const Shell r = sh(endless + " | " + tool() + " convert -" + from + " " + oracle::quote(png) + " 2>&1", temp);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, "psdtool: -: warning: standard input goes on past the end of the document it holds: the rest "
                            "is not read\n");
        EXPECT_TRUE(isEmptyFolder(temp));
        if (oracle::havePillow()) {
            EXPECT_NE(pillowView(oracle::quote(png)).find("RGB (40, 30)"), std::string::npos);
        }
    }
    // A header of a depth no reader takes says nothing of its end: the
    // stream is kept to what the pixel limit allows, then refused.
    std::string refusedHeader = endless;
    const size_t depth = refusedHeader.find("\\x08\\0\\3");
    ASSERT_NE(depth, std::string::npos);
    refusedHeader.replace(depth, 4, "\\x07");
    const Shell r = sh(refusedHeader + " | " + tool() + " convert - " + oracle::quote(dir + "/y.png") + " --max-pixels 1000 2>&1",
                       temp);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("refused: the stream goes on past 67116864 bytes"), std::string::npos) << r.output;
    EXPECT_TRUE(isEmptyFolder(temp));
}

// /dev/stdout is a link to /proc/self/fd/1, whose text for a pipe
// ("pipe:[...]") names no file: such an output is the pipe, written into,
// for pictures and for documents alike, with the bytes a file gets.
TEST(PsdtoolPipes, AnOutputThatTheSystemLinksToAPipeIsWrittenIntoIt) {
    const std::string temp = freshFolder("pipe_link_tmp"), dir = freshFolder("pipe_link");
    for (const std::string to : {"ppm", "png", "psd"}) {
        const std::string file = dir + "/sample." + to, piped = dir + "/piped." + to;
        ASSERT_EQ(sh(tool() + " convert " + oracle::quote(kSample) + " " + oracle::quote(file), temp).exitCode, 0);
        // The pipeline's status is cat's: psdtool's complaints are kept apart.
        const std::string said = dir + "/said." + to;
        sh(tool() + " convert " + oracle::quote(kSample) + " /proc/self/fd/1 --to " + to + " 2>" + oracle::quote(said) +
               " | cat > " + oracle::quote(piped),
           temp);
        const Bytes complaints = oracle::readFile(said);
        EXPECT_TRUE(complaints.empty()) << to << ": " << std::string(complaints.begin(), complaints.end());
        EXPECT_EQ(oracle::readFile(piped), oracle::readFile(file)) << to;
    }
    EXPECT_TRUE(isEmptyFolder(temp));
}

TEST(PsdtoolCommandLine, InputsThatAreNoFilesAreSaidToBeWhatTheyAre) {
    const std::string temp = freshFolder("nofile_tmp"), folder = freshFolder("photos");
    struct Case {
        std::string command, said;
    };
    for (const Case &c : {Case{"info " + oracle::quote(folder), "is a folder"},
                          Case{"convert " + oracle::quote(folder) + " " + oracle::quote(temp + "/x.png"), "is a folder"},
                          Case{"convert /dev/null " + oracle::quote(temp + "/x.png"), "not a regular file"},
                          Case{"info /dev/zero", "not a regular file"},
                          Case{"convert " + oracle::quote(folder + "/missing.psd") + " " + oracle::quote(temp + "/x.png"),
                               "no such file"}}) {
        const Shell r = sh(tool() + " " + c.command + " 2>&1", temp);
        EXPECT_EQ(r.exitCode, 1) << c.command;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("FLT_ERR"), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
    EXPECT_TRUE(isEmptyFolder(temp));
}

TEST(PsdtoolCommandLine, AnOutputFolderIsMadeOrRefusedOnceBeforeConverting) {
    const std::string temp = freshFolder("outdir_tmp"), base = freshFolder("outdir");
    const std::string nested = base + "/new/deeper";
    const Shell made = sh(tool() + " convert " + oracle::quote(kSample) + " " + oracle::quote(kSample) +
                              "-copy.psd --out-dir " + oracle::quote(nested) + " --to ppm 2>&1",
                          temp);
    // The second input is missing: one failure, the first converted.
    EXPECT_EQ(made.exitCode, 1);
    struct stat st {};
    EXPECT_EQ(stat((nested + "/sample.ppm").c_str(), &st), 0) << made.output;
    oracle::writeFile(base + "/a-file", Bytes{'x'});
    const Shell refused = sh(tool() + " convert " + oracle::quote(kSample) + " --out-dir " + oracle::quote(base + "/a-file/sub") + " 2>&1", temp);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
    EXPECT_NE(refused.output.find("not a folder"), std::string::npos) << refused.output;
}

TEST(PsdtoolCommandLine, VersionNamesTheToolAndTheLibrariesItLoaded) {
    const Shell r = sh(tool() + " --version", freshFolder("version_tmp"));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.rfind("psdtool ", 0), 0u) << r.output;
    for (const char *line : {"\nfilter: /", "\nkernel: /"}) EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
    const size_t filter = r.output.find("filter: ") + 8;
    const std::string filterPath = r.output.substr(filter, r.output.find('\n', filter) - filter);
    struct stat st {};
    EXPECT_EQ(stat(filterPath.c_str(), &st), 0) << filterPath;
}

// A folder of downloads may hold anything, a file named like a library
// included: psdtool started there loads no library from it, whatever the
// tree it runs from.
TEST(PsdtoolCommandLine, StartedInAFolderOfFilesNamedLikeLibrariesLoadsNoneOfThem) {
    const std::string dir = freshFolder("library_decoys");
    for (const char *name : {"libz.so.1", "libpng16.so.16", "liblcms2.so.2", "libdeflate.so.0", "libstdc++.so.6",
                             "libm.so.6", "libgcc_s.so.1", "libpsdhost.so.1", "libkrn.so.1"})
        oracle::writeFile(dir + "/" + name, Bytes{});
    const Shell run = sh("cd " + oracle::quote(dir) + " && " + tool() + " convert " + oracle::quote(kSample) +
                             " out.ppm 2>&1",
                         dir);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GT(oracle::readFile(dir + "/out.ppm").size(), 0u);
}

TEST(PsdtoolCommandLine, HelpExplainsConvertAndUsageGivesExamples) {
    const std::string temp = freshFolder("help_tmp");
    for (const std::string command : {"help convert", "convert --help"}) {
        const Shell r = sh(tool() + " " + command, temp);
        EXPECT_EQ(r.exitCode, 0) << command;
        for (const char *option : {"--out-dir", "--from", "--max-pixels", "--keep-matte", "-j N"})
            EXPECT_NE(r.output.find(option), std::string::npos) << command << ": " << option;
    }
    for (const std::string command : {"help info", "info --help"}) {
        const Shell r = sh(tool() + " " + command, temp);
        EXPECT_EQ(r.exitCode, 0) << command;
        for (const char *option : {"--json", "JSON Lines", "--max-pixels", "surrogateescape"})
            EXPECT_NE(r.output.find(option), std::string::npos) << command << ": " << option;
        EXPECT_EQ(r.output.find("--out-dir"), std::string::npos) << command;
    }
    // The whole usage text is for those who ask for it.
    const Shell asked = sh(tool() + " help 2>&1", temp);
    EXPECT_EQ(asked.exitCode, 0);
    EXPECT_NE(asked.output.find("examples:"), std::string::npos) << asked.output;
    const Shell none = sh(tool() + " 2>&1", temp);
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.output, "psdtool: no command (see psdtool help)\n");
    const Shell needsFormat = sh(tool() + " convert " + oracle::quote(kSample) + " - 2>&1", temp);
    EXPECT_EQ(needsFormat.exitCode, 2);
    EXPECT_NE(needsFormat.output.find("--to"), std::string::npos) << needsFormat.output;
}

}  // namespace

namespace {

// The input's format comes from its first bytes: a file's name decides
// nothing its content says otherwise, standard input needs no --from.
TEST(PsdtoolFormats, AreReadFromContentAndOtherFormatsAreNamed) {
    const std::string temp = freshFolder("formats_tmp"), dir = freshFolder("formats");
    const std::string png = dir + "/sample.png", misnamed = dir + "/really_a_png.psd";
    ASSERT_EQ(sh(tool() + " convert " + oracle::quote(kSample) + " " + oracle::quote(png), temp).exitCode, 0);
    oracle::writeFile(misnamed, oracle::readFile(png));
    const Shell asPng = sh(tool() + " convert " + oracle::quote(misnamed) + " " + oracle::quote(dir + "/a.ppm") + " 2>&1", temp);
    EXPECT_EQ(asPng.exitCode, 0) << asPng.output;
    EXPECT_NE(asPng.output.find("it holds a PNG, though its name says Photoshop document: read as a PNG"), std::string::npos)
        << asPng.output;
    const Shell piped = sh("cat " + oracle::quote(png) + " | " + tool() + " convert - " + oracle::quote(dir + "/b.psd") + " 2>&1", temp);
    EXPECT_EQ(piped.exitCode, 0) << piped.output;
    EXPECT_EQ(oracle::readFile(dir + "/a.ppm").empty(), false);
    struct Case {
        const char *name;
        std::string bytes;
        const char *says;
    };
    for (const Case &c : {Case{"image.gif", "GIF89a\x01\x00\x01\x00", "a GIF image, which psdtool does not read"},
                          Case{"photo.psd", std::string("\xFF\xD8\xFF\xE0", 4), "a JPEG image, which psdtool does not read"},
                          Case{"notes.psd", "a short text\n", "cannot read the document: not a Photoshop document"},
                          Case{"notes.txt", "a short text\n", "not a PNG, Netpbm file or Photoshop document"}}) {
        const std::string in = dir + "/" + c.name;
        oracle::writeFile(in, Bytes(c.bytes.begin(), c.bytes.end()));
        const Shell r = sh(tool() + " convert " + oracle::quote(in) + " " + oracle::quote(dir + "/x.png") + " 2>&1", temp);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.output, "psdtool: " + in + ": " + c.says + "\n");
    }
    EXPECT_TRUE(isEmptyFolder(temp));
}

TEST(PsdtoolFormats, ExtensionsInAnyCaseAndFormatNamesInAnyCase) {
    const std::string temp = freshFolder("case_tmp"), dir = freshFolder("case");
    const std::string upper = dir + "/SAMPLE.PSD";
    oracle::writeFile(upper, oracle::readFile(kSample));
    EXPECT_EQ(sh(tool() + " convert " + oracle::quote(upper) + " " + oracle::quote(dir + "/one.PNG"), temp).exitCode, 0);
    EXPECT_EQ(sh(tool() + " convert " + oracle::quote(upper) + " --out-dir " + oracle::quote(dir + "/out") + " --to PNG", temp).exitCode, 0);
    struct stat st {};
    EXPECT_EQ(stat((dir + "/out/SAMPLE.png").c_str(), &st), 0);
}

TEST(PsdtoolOutputs, AFolderIsMadeOnlyWhenSomethingConvertsAndErrorsNameTheOutput) {
    const std::string temp = freshFolder("outputs_tmp"), dir = freshFolder("outputs");
    const Shell none = sh(tool() + " convert " + oracle::quote(dir + "/missing.psd") + " --out-dir " +
                              oracle::quote(dir + "/never") + " 2>&1",
                          temp);
    EXPECT_EQ(none.exitCode, 1);
    struct stat st {};
    EXPECT_NE(stat((dir + "/never").c_str(), &st), 0) << none.output;
    const Shell noFolder = sh(tool() + " convert " + oracle::quote(kSample) + " " + oracle::quote(dir + "/nodir/x.png") + " 2>&1", temp);
    EXPECT_EQ(noFolder.output, "psdtool: " + dir + "/nodir/x.png: cannot write the PNG: No such file or directory\n");
}

TEST(PsdtoolInfo, JsonGivesARecordForEveryInput) {
    const std::string temp = freshFolder("records_tmp"), dir = freshFolder("records");
    std::string inputs;
    for (int i = 0; i < 9; ++i) inputs += " " + oracle::quote(kSample);
    inputs += " " + oracle::quote(dir + "/missing.psd") + " " + oracle::quote(dir);
    const Shell r = sh(tool() + " info --json" + inputs + " 2>/dev/null", temp);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 11) << r.output;
    EXPECT_NE(r.output.find("\"refusal\":\"cannot open it: no such file\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"refusal\":\"is a folder\""), std::string::npos) << r.output;
}

// Names that are not UTF-8 keep every line JSON, and their bytes come back
// through Python's surrogateescape, as the README says.
TEST(PsdtoolInfo, JsonNamesAnyFileNameInAFormThatGivesItsBytesBack) {
    const std::string temp = freshFolder("names_tmp"), dir = freshFolder("names");
    const std::vector<std::string> names = {"caf\xc3\xa9.psd", "caf\xe9.psd", "cut\xe2\x82.psd", "\xed\xa0\x80.psd",
                                            "quote\"and\\.psd"};
    std::string inputs;
    for (const std::string &name : names) {
        oracle::writeFile(dir + "/" + name, oracle::readFile(kSample));
        inputs += " " + oracle::quote(name);
    }
    const std::string check =
        "import json, os, sys\n"
        "for line in sys.stdin:\n"
        "    sys.stdout.buffer.write(os.fsencode(json.loads(line)['file']) + b'\\n')\n";
    const Shell r = sh("cd " + oracle::quote(dir) + " && " + tool() + " info --json" + inputs +
                           " | /usr/bin/python3 -c " + oracle::quote(check),
                       temp);
    std::string expected;
    for (const std::string &name : names) expected += name + "\n";
    EXPECT_EQ(r.output, expected);
}

TEST(PsdtoolOutputs, BinaryToATerminalIsRefusedUnlessForced) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) is missing";
    const std::string temp = freshFolder("tty_tmp");
    const std::string command = tool() + " convert " + oracle::quote(kSample) + " - --to ppm";
    const Shell refused = sh("script -qec " + oracle::quote(command) + " /dev/null", temp);
    EXPECT_NE(refused.output.find("not writing a picture to a terminal (-f writes it anyway)"), std::string::npos)
        << refused.output;
    const Shell forced = sh("script -qec " + oracle::quote(command + " -f") + " /dev/null", temp);
    EXPECT_NE(forced.output.find("P6"), std::string::npos);
}

// The conversions under way at once, as the temporary outputs in the folder
// show them, never outnumber the processors the process may use.
TEST(PsdtoolBatchCores, DefaultParallelismIsTheProcessorsTheProcessMayUse) {
    if (std::system("command -v taskset >/dev/null 2>&1") != 0) GTEST_SKIP() << "taskset is missing";
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online < 2) GTEST_SKIP() << "one processor";
    const int allowed = online >= 3 ? 3 : 2;
    const std::string temp = freshFolder("cores_tmp"), dir = freshFolder("cores"), out = dir + "/out";
    std::string inputs;
    Bytes noise(800 * 800 * 3);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    for (int i = 0; i < 16; ++i) {
        const std::string in = dir + "/in" + std::to_string(i) + ".ppm";
        oracle::writeFile(in, oracle::pnm(800, 800, 3, 255, noise));
        inputs += " " + oracle::quote(in);
    }
    const std::string watch = "n=0; max=0; while kill -0 $1 2>/dev/null; do n=$(ls " + oracle::quote(out) +
                              " 2>/dev/null | grep -c tmp-); [ $n -gt $max ] && max=$n; done; echo $max";
    const Shell r = sh("taskset -c 0-" + std::to_string(allowed - 1) + " " + tool() + " convert" + inputs + " --out-dir " +
                           oracle::quote(out) + " --to png --smallest 2>/dev/null & sh -c " + oracle::quote(watch) + " watch $!",
                       temp);
    const int most = std::atoi(r.output.c_str());
    EXPECT_LE(most, allowed) << r.output;
    EXPECT_GE(most, 2) << r.output;
}

}  // namespace

namespace {

// --smallest tries what it tries band by band and keeps the smallest, the
// default's way among them: never a larger file than the default.
TEST(PsdtoolPng, SmallestIsNeverLargerThanTheDefault) {
    const std::string temp = freshFolder("smallest_tmp"), dir = freshFolder("smallest");
    std::vector<std::string> inputs;
    // A photograph-like picture: smooth shading with a little noise.
    Bytes photo(1500 * 1200 * 3);
    for (size_t i = 0; i < photo.size(); ++i) {
        const size_t pixel = i / 3, x = pixel % 1500, y = pixel / 1500;
        photo[i] = static_cast<uint8_t>((x / 7 + y / 5 + (i % 3) * 40) + ((i * 2654435761u >> 20) & 7));
    }
    inputs.push_back(dir + "/photo.ppm");
    oracle::writeFile(inputs.back(), oracle::pnm(1500, 1200, 3, 255, photo));
    const std::string corpus = std::string(PSD_CORPUS_DIR) + "/psd-tools";
    Bytes listing;
    oracle::run("ls " + oracle::quote(corpus) + " 2>/dev/null | grep '\\.psd$'", &listing);
    std::string names(listing.begin(), listing.end());
    // Every third document of the corpus: its kinds, in a lean run.
    int line = 0;
    for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1)
        if (line++ % 3 == 0) inputs.push_back(corpus + "/" + names.substr(at, end - at));
    int compared = 0;
    for (const std::string &in : inputs) {
        const std::string plain = dir + "/plain.png", smallest = dir + "/smallest.png";
        if (sh(tool() + " convert " + oracle::quote(in) + " " + oracle::quote(plain) + " 2>/dev/null", temp).exitCode != 0) continue;
        ASSERT_EQ(sh(tool() + " convert " + oracle::quote(in) + " " + oracle::quote(smallest) + " --smallest 2>/dev/null", temp).exitCode, 0);
        EXPECT_LE(oracle::readFile(smallest).size(), oracle::readFile(plain).size()) << in;
        if (compared++ == 0 && oracle::haveImageMagick()) {
            const auto a = oracle::decodeWithImageMagick(plain, "rgb"), b = oracle::decodeWithImageMagick(smallest, "rgb");
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(a->pixels == b->pixels) << "the smallest PNG holds other pixels";
        }
    }
    EXPECT_GE(compared, 1);
}

}  // namespace

namespace {

// A PNG writer that runs out of memory on a worker thread fails the
// conversion like any write: a message, exit 1, nothing left behind.
TEST(PsdtoolErrors, RunningOutOfMemoryWhileWritingAPngIsAFailureNotAnAbort) {
#if defined(PSD_SANITIZED)
    GTEST_SKIP() << "a sanitizer's runtime reserves more address space than the limit allows";
#endif
    const std::string temp = freshFolder("starved");
    const int width = 3000, height = 800;
    Bytes ppm;
    const std::string head = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    ppm.assign(head.begin(), head.end());
    uint32_t state = 12345;  // noise, which deflate cannot shrink
    for (int i = 0; i < width * height * 3; ++i) ppm.push_back(static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24));
    oracle::writeFile(temp + "/in.ppm", ppm);
    ASSERT_EQ(sh("cd " + oracle::quote(temp) + " && " + tool() + " convert in.ppm in.psd", temp).exitCode, 0);
    int failed = 0;
    // Limits from where a writer on two cores runs short to where one on
    // many does: the project's Huffman coder needs less than zlib's did.
    for (const int kib : {32768, 49152, 65536, 131072, 196608, 262144}) {
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE(std::to_string(kib) + " KiB, run " + std::to_string(run));
            const Shell r = sh("cd " + oracle::quote(temp) + " && ulimit -v " + std::to_string(kib) + " && " + tool() +
                                   " convert in.psd out.png 2>&1",
                               temp);
            ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << ": " << r.output;
            Bytes listing;
            oracle::run("ls " + oracle::quote(temp) + " | grep -c tmp- || true", &listing);
            EXPECT_EQ(std::string(listing.begin(), listing.end()), "0\n");
            if (r.exitCode == 1) {
                ++failed;
                EXPECT_NE(r.output.find("out.png"), std::string::npos) << r.output;
                EXPECT_NE(access((temp + "/out.png").c_str(), F_OK), 0);
            }
            std::remove((temp + "/out.png").c_str());
        }
    }
    EXPECT_GT(failed, 0) << "no limit starved the writer: the test shows nothing";
}

}  // namespace

namespace {

// What info says of a document is what convert then does, for every
// document of the corpus, the hostile ones among them.
TEST(PsdtoolInfo, SaysADocumentConvertsExactlyWhenItDoes) {
    const std::vector<std::string> documents = tk::corpusDocuments(PSD_CORPUS_DIR);
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    const std::string temp = freshFolder("agree_tmp");
    int refused = 0;
    for (const std::string &doc : documents) {
        const Shell info = sh(tool() + " info --json " + oracle::quote(doc) + " 2>/dev/null", temp);
        const bool says = info.output.find("\"converts\":true") != std::string::npos;
        const Shell convert = sh(tool() + " convert " + oracle::quote(doc) + " " + oracle::quote(temp + "/out.ppm") +
                                     " 2>/dev/null",
                                 temp);
        EXPECT_EQ(says, convert.exitCode == 0) << doc << ": " << info.output;
        refused += says ? 0 : 1;
    }
    EXPECT_GT(refused, 4);
}

}  // namespace

namespace {

struct Traced {
    int opens = 0;
    int reads = 0;  // calls of read and pread64
    int seeksInPlace = 0;  // calls of lseek to where the file stands
    int64_t bytesRead = 0;
    int64_t furthestRead = 0;  // one past the last byte any read reached
};

// How often psdtool opens a file, how many of its bytes it reads and how
// far into it, as strace sees the system calls.
Traced traced(const std::string &arguments, const std::string &file, const std::string &temp) {
    const std::string log = temp + "/trace.txt";
    sh("strace -f -e trace=openat,read,pread64,lseek,close -o " + oracle::quote(log) + " " + tool() + " " + arguments,
       temp);
    const Bytes text = oracle::readFile(log);
    std::string all(text.begin(), text.end());
    Traced t;
    std::map<std::string, int64_t> open;  // descriptors of the file now open, and their positions
    std::map<std::string, std::string> unfinished;  // by thread: a call another thread's call cut in two
    size_t at = 0;
    while (at < all.size()) {
        const size_t end = all.find('\n', at);
        std::string line = all.substr(at, end - at);
        at = end == std::string::npos ? all.size() : end + 1;
        const std::string thread = line.substr(0, line.find(' '));
        const size_t cut = line.find(" <unfinished ...>");
        if (cut != std::string::npos) {
            unfinished[thread] = line.substr(0, cut);
            continue;
        }
        const size_t resumed = line.find(" resumed>");
        if (resumed != std::string::npos && unfinished.count(thread) != 0) {
            line = unfinished[thread] + line.substr(resumed + 9);
            unfinished.erase(thread);
        }
        const size_t result = line.rfind("= ");
        if (result == std::string::npos) continue;
        const std::string value = line.substr(result + 2);
        if (value[0] == '-') continue;
        if (line.find("openat(") != std::string::npos && line.find("\"" + file + "\"") != std::string::npos) {
            ++t.opens;
            open[value.substr(0, value.find(' '))] = 0;
            continue;
        }
        size_t call = std::string::npos;
        std::string name;
        for (const char *candidate : {"pread64(", "read(", "lseek(", "close("})
            if (call == std::string::npos && (call = line.find(candidate)) != std::string::npos) name = candidate;
        if (call == std::string::npos) continue;
        const size_t paren = line.find('(', call);
        const std::string fd = line.substr(paren + 1, line.find_first_of(",)", paren) - paren - 1);
        const auto held = open.find(fd);
        if (held == open.end()) continue;
        const int64_t n = std::atoll(value.c_str());
        if (name == "close(") {
            open.erase(held);
        } else if (name == "lseek(") {
            if (n == held->second) ++t.seeksInPlace;
            held->second = n;
        } else {
            int64_t from = held->second;
            if (name == "pread64(") from = std::atoll(line.c_str() + line.rfind(',', result) + 1);
            else held->second += n;
            ++t.reads;
            t.bytesRead += n;
            t.furthestRead = std::max(t.furthestRead, from + n);
        }
    }
    return t;
}

// A document of noise, about as large as its pixels, made by psdtool.
std::string noiseDocument(const std::string &temp, const std::string &name, int width, int height) {
    Bytes ppm;
    const std::string head = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    ppm.assign(head.begin(), head.end());
    uint32_t state = 99;
    for (int i = 0; i < width * height * 3; ++i) ppm.push_back(static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24));
    oracle::writeFile(temp + "/" + name + ".ppm", ppm);
    const std::string doc = temp + "/" + name + ".psd";
    EXPECT_EQ(sh(tool() + " convert " + oracle::quote(temp + "/" + name + ".ppm") + " " + oracle::quote(doc), temp).exitCode, 0);
    return doc;
}

// A Netpbm picture's disk space is had at once for the length its header
// gives; a wrong length would leave space allocated past the picture's end
// for as long as the file lives. Some file systems allocate a little ahead
// of their own, hence the slack.
TEST(PsdtoolNetpbm, EveryKindTakesTheDiskSpaceOfItsBytes) {
    const std::string temp = freshFolder("netpbm_space");
    const std::string doc = noiseDocument(temp, "doc", 1024, 1024);
    for (const char *ext : {"pbm", "pgm", "ppm", "pam"}) {
        SCOPED_TRACE(ext);
        const std::string out = temp + "/out." + ext;
        ASSERT_EQ(sh(tool() + " convert " + oracle::quote(doc) + " " + oracle::quote(out), temp).exitCode, 0);
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_LE(int64_t{st.st_blocks} * 512, int64_t{st.st_size} + 64 * 1024);
    }
}

// Where a version 1 document's image data section starts, as its section
// lengths say.
int64_t imageDataStart(const Bytes &doc) {
    auto be32 = [&](int64_t at) {
        return int64_t{doc.at(at)} << 24 | int64_t{doc.at(at + 1)} << 16 | int64_t{doc.at(at + 2)} << 8 | doc.at(at + 3);
    };
    int64_t at = 26;
    for (int section = 0; section < 3; ++section) at += 4 + be32(at);
    return at;
}

// A conversion opens a document three times (its front matter, the
// filter's fltInfo and fltLoad) and reads it about once; info reads the
// front matter only, whatever the document's size.
TEST(PsdtoolReads, ADocumentIsOpenedThreeTimesAndReadAboutOnce) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string temp = freshFolder("reads");
    const std::string doc = noiseDocument(temp, "doc", 1024, 1024);
    const Bytes bytes = oracle::readFile(doc);
    const auto size = static_cast<int64_t>(bytes.size());
    const Traced convert = traced("convert " + oracle::quote(doc) + " " + oracle::quote(temp + "/out.ppm"), doc, temp);
    EXPECT_EQ(convert.opens, 3);
    // About once: the reading ahead of each channel's rows may go up to four
    // 64 KiB windows past their end, into the next channel's rows.
    EXPECT_LE(convert.bytesRead, size + size / 10 + 2 * 4 * 65536);
    EXPECT_GE(convert.bytesRead, size);
    const Traced info = traced("info " + oracle::quote(doc), doc, temp);
    EXPECT_EQ(info.opens, 2);  // the front matter, fltInfo
    EXPECT_LE(info.furthestRead, imageDataStart(bytes) + 64 * 1024) << "of " << size;
}

// A large document (version 2) of 16-bit RGB rows that PackBits cannot
// shrink, which the library's own reader reads: at most one read for each
// 64 KiB of the file, and a few for its front matter and row-length table;
// no seek to where the file already stands.
TEST(PsdtoolReads, TheLibrarysOwnReaderReadsALargeDocumentAWindowAtATime) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string temp = freshFolder("window_reads");
    tk::DocHeader h;
    h.version = 2;
    h.depth = 16;
    h.width = h.height = 1024;
    h.compression = 1;
    uint32_t state = 5;
    std::vector<std::vector<Bytes>> rows(3);
    for (auto &channel : rows)
        for (int y = 0; y < h.height; ++y) {
            Bytes row(static_cast<size_t>(h.width) * 2);
            for (uint8_t &b : row) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
            channel.push_back(tk::literalPackets(row));
        }
    const std::string doc = temp + "/noise.psb";
    const Bytes bytes = tk::packedDocument(h, rows);
    oracle::writeFile(doc, bytes);
    const Traced convert = traced("convert " + oracle::quote(doc) + " " + oracle::quote(temp + "/noise.png"), doc, temp);
    EXPECT_GE(convert.bytesRead, static_cast<int64_t>(bytes.size()));
    EXPECT_LE(convert.reads, static_cast<int>(bytes.size() / 65536) + 16) << bytes.size() << " bytes";
    EXPECT_EQ(convert.seeksInPlace, 0);
}

// The threads a conversion starts, as strace sees them: clones that share
// the process (a sanitizer's leak check at exit clones a tracer that does not).
int threadsStarted(const std::string &arguments, const std::string &temp) {
    const std::string log = temp + "/threads.log";
    sh("strace -f -e trace=clone,clone3 -o " + oracle::quote(log) + " " + tool() + " " + arguments, temp);
    const Bytes text = oracle::readFile(log);
    const std::string lines(text.begin(), text.end());
    int started = 0;
    for (size_t at = 0; (at = lines.find("CLONE_THREAD", at)) != std::string::npos; ++at) ++started;
    return started;
}

// The output is written behind on a thread of its own only once it fills a
// block: a small picture is written without one, and with nothing else to
// overlap, its conversion starts no thread at all.
TEST(PsdtoolReads, ASmallConversionStartsNoThreadALargeOneWritesBehind) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string temp = freshFolder("threads");
    const std::string small = noiseDocument(temp, "small", 64, 64), large = noiseDocument(temp, "large", 1024, 1024);
    EXPECT_EQ(threadsStarted("convert " + oracle::quote(small) + " " + oracle::quote(temp + "/small.ppm"), temp), 0);
    EXPECT_GE(threadsStarted("convert " + oracle::quote(large) + " " + oracle::quote(temp + "/large.ppm"), temp), 1);
    EXPECT_EQ(oracle::readFile(temp + "/large.ppm").size(), std::string("P6\n1024 1024\n255\n").size() + 1024 * 1024 * 3);
}

// A row-length table longer than 64 KiB (three channels of 12,000 rows) is
// more than info reads: it says whether the document converts only where
// the part it reads tells, and leaves the rest to convert, which checks
// the whole table before it writes anything, or to --check-rows.
TEST(PsdtoolReads, InfoOfATallDocumentReadsNoFurtherThan64KiBPastItsImageData) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    const std::string temp = freshFolder("tall_reads");
    const std::string whole = noiseDocument(temp, "whole", 16, 12000);
    const Bytes bytes = oracle::readFile(whole);
    const int64_t data = imageDataStart(bytes);
    const int64_t rows = data + 2 + 3 * 12000 * 2;  // past the table
    struct Case {
        const char *name;
        int64_t size;
        const char *converts;  // what info says
        bool convertWorks;
    } cases[] = {
        {"whole", static_cast<int64_t>(bytes.size()), "null", true},
        {"last row cut", static_cast<int64_t>(bytes.size()) - 40, "null", false},
        {"first channel cut", rows + 1000, "false", false},
    };
    for (const Case &c : cases) {
        const std::string doc = temp + "/" + std::string(c.name) + ".psd";
        oracle::writeFile(doc, Bytes(bytes.begin(), bytes.begin() + c.size));
        const Traced info = traced("info --json " + oracle::quote(doc), doc, temp);
        EXPECT_LE(info.furthestRead, data + 64 * 1024) << c.name;
        const Shell json = sh(tool() + " info --json " + oracle::quote(doc), temp);
        EXPECT_NE(json.output.find(std::string("\"converts\":") + c.converts), std::string::npos) << c.name << json.output;
        // Asked to read the whole table, info knows.
        const Shell checked = sh(tool() + " info --json --check-rows " + oracle::quote(doc), temp);
        EXPECT_NE(checked.output.find(std::string("\"converts\":") + (c.convertWorks ? "true" : "false")), std::string::npos)
            << c.name << checked.output;
        EXPECT_EQ(checked.exitCode == 0, c.convertWorks) << c.name;
        const std::string out = temp + "/out.ppm";
        ::unlink(out.c_str());
        const Shell convert = sh(tool() + " convert " + oracle::quote(doc) + " " + oracle::quote(out) + " 2>&1", temp);
        EXPECT_EQ(convert.exitCode == 0, c.convertWorks) << c.name << convert.output;
        if (!c.convertWorks) {
            EXPECT_NE(convert.output.find("packed rows past the file's end"), std::string::npos) << c.name << convert.output;
            EXPECT_NE(::access(out.c_str(), F_OK), 0) << c.name << ": a refused document leaves no output";
        }
    }
}

}  // namespace

namespace {

// A PNG keeps what its document says of its colours and size: every corpus
// document's profile (or the sRGB chunk) and resolution, as a script that
// reads the document apart from the project's reading finds them.
// The deflate strategy follows the rows: a flat graphic, all runs, and a
// noisy picture, hardly any, each come out about as small as Pillow makes
// them at its default level (Huffman codes alone would make the graphic
// tens of times larger, runs cost the noise time but no size).
TEST(PsdtoolPng, FlatAndNoisyPicturesAreAboutAsSmallAsPillowMakesThem) {
    if (!oracle::havePillow()) GTEST_SKIP() << "Pillow is not installed";
    const std::string temp = freshFolder("strategy_tmp"), dir = freshFolder("strategy");
    Bytes flat(600 * 400 * 3), noisy(600 * 400 * 3);
    uint32_t noise = 2463534242u;  // xorshift: noise without the period a linear formula would have
    for (size_t i = 0; i < flat.size(); ++i) {
        const size_t pixel = i / 3, x = pixel % 600, y = pixel / 600;
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        flat[i] = static_cast<uint8_t>(((x / 50 + y / 40) % 4) * 60 + (i % 3) * 20);
        noisy[i] = static_cast<uint8_t>(x / 3 + y / 2 + (i % 3) * 30 + (noise & 15));
    }
    for (const auto &picture : {std::make_pair("flat", &flat), std::make_pair("noisy", &noisy)}) {
        SCOPED_TRACE(picture.first);
        const std::string ppm = dir + "/" + picture.first + ".ppm", ours = dir + "/ours.png", theirs = dir + "/theirs.png";
        oracle::writeFile(ppm, oracle::pnm(600, 400, 3, 255, *picture.second));
        ASSERT_EQ(sh(tool() + " convert " + oracle::quote(ppm) + " " + oracle::quote(ours), temp).exitCode, 0);
        ASSERT_EQ(oracle::run("/usr/bin/python3 -c " +
                              oracle::quote("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])") +
                              " " + oracle::quote(ppm) + " " + oracle::quote(theirs)),
                  0);
        const double ratio = static_cast<double>(oracle::readFile(ours).size()) / static_cast<double>(oracle::readFile(theirs).size());
        EXPECT_LT(ratio, 1.25);
    }
}

// An indexed document of a soft gradient with a little noise, its palette a
// ramp from green to magenta in the order given: entry order[k] has red k.
Bytes rampDocument(const std::vector<int> &order, Bytes &indexes) {
    tk::DocHeader h;
    h.mode = 2;
    h.channels = 1;
    h.width = 512;
    h.height = 300;
    h.colorData.assign(768, 0);
    for (int k = 0; k < 256; ++k)
        for (int c = 0; c < 3; ++c) h.colorData[c * 256 + order[k]] = static_cast<uint8_t>(c == 1 ? 255 - k : k);
    indexes.resize(512 * 300);
    for (size_t i = 0; i < indexes.size(); ++i) {
        const size_t x = i % 512, y = i / 512;
        const size_t grey = std::min<size_t>(255, (x + 2 * y) / 6 + ((i * 2654435761u >> 20) & 3));
        indexes[i] = static_cast<uint8_t>(order[grey]);
    }
    return tk::rawDocument(h, {indexes});
}

// Palette indexes are filtered where near indexes are near colours, as
// quantizers leave them, and stored as they are where the palette's order
// is any other: filters would only scramble them. Either way the PNG holds
// the document's indexes and palette.
TEST(PsdtoolPng, PaletteRowsAreFilteredOnlyWhereThePaletteOrderFollowsItsColours) {
    if (!oracle::havePillow()) GTEST_SKIP() << "Pillow is not installed";
    const std::string temp = freshFolder("palette_tmp"), dir = freshFolder("palette");
    std::vector<int> ordered(256), shuffled(256);
    for (int k = 0; k < 256; ++k) ordered[k] = k, shuffled[k] = (k * 167 + 13) % 256;
    const struct {
        const char *name;
        const std::vector<int> &order;
        bool filtered;
    } cases[] = {{"ordered", ordered, true}, {"shuffled", shuffled, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes indexes;
        const std::string doc = dir + "/" + c.name + ".psd", png = dir + "/" + c.name + ".png";
        oracle::writeFile(doc, rampDocument(c.order, indexes));
        ASSERT_EQ(sh(tool() + " convert " + oracle::quote(doc) + " " + oracle::quote(png), temp).exitCode, 0);
        const auto decoded = oracle::decodeWith("pillow", png);
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(decoded->mode, "P");
        ASSERT_EQ(decoded->palette.size(), 768u);
        EXPECT_TRUE(decoded->pixels == indexes) << "other indexes";
        for (int k = 0; k < 256; ++k) EXPECT_EQ(decoded->palette[3 * c.order[k]], k) << "palette entry " << c.order[k];
        const Shell counted = sh("/usr/bin/python3 " + oracle::quote(std::string(PSD_SOURCE_DIR) + "/tests/oracle/png_filters.py") +
                                     " " + oracle::quote(png),
                                 temp);
        ASSERT_EQ(counted.exitCode, 0) << counted.output;
        int filteredRows = -1, rows = -1;
        ASSERT_EQ(std::sscanf(counted.output.c_str() + png.size(), "%d %d", &filteredRows, &rows), 2) << counted.output;
        EXPECT_EQ(rows, 300);
        if (c.filtered)
            EXPECT_GT(filteredRows, rows / 2);
        else
            EXPECT_EQ(filteredRows, 0);
    }
}

TEST(PsdtoolPng, KeepsTheDocumentsProfileAndResolution) {
    const std::vector<std::string> documents = tk::corpusDocuments(PSD_CORPUS_DIR);
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "Pillow is missing";
    const std::string temp = freshFolder("facts");
    std::string pairs;
    std::vector<std::string> converted;
    for (const std::string &doc : documents) {
        const std::string png = temp + "/" + std::to_string(converted.size()) + ".png";
        if (sh(tool() + " convert " + oracle::quote(doc) + " " + oracle::quote(png) + " 2>/dev/null", temp).exitCode != 0)
            continue;
        converted.push_back(doc);
        pairs += " " + oracle::quote(doc) + " " + oracle::quote(png);
    }
    const Shell r = sh("/usr/bin/python3 " + oracle::quote(std::string(PSD_SOURCE_DIR) + "/tests/oracle/picture_facts.py") +
                           pairs,
                       temp);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t at = 0;
    for (const std::string &doc : converted) {
        const size_t end = r.output.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(r.output.substr(at, end - at), "ok") << doc;
        at = end + 1;
    }
    EXPECT_GT(converted.size(), 100u);
    const Shell info = sh(tool() + " info " + oracle::quote(std::string(PSD_CORPUS_DIR) + "/psd-tools/layer_comps.psd"), temp);
    EXPECT_NE(info.output.find(", profile 'Adobe RGB (1998)', 72 ppi"), std::string::npos) << info.output;
    // A PNG keeps them on to another PNG; a document, which holds neither, drops them with a warning.
    const std::string kept = temp + "/kept.png", again = temp + "/again.png";
    ASSERT_EQ(sh(tool() + " convert " + oracle::quote(std::string(PSD_CORPUS_DIR) + "/psd-tools/layer_comps.psd") + " " +
                     oracle::quote(kept), temp).exitCode, 0);
    ASSERT_EQ(sh(tool() + " convert " + oracle::quote(kept) + " " + oracle::quote(again), temp).exitCode, 0);
    const Shell carried = sh("/usr/bin/python3 " + oracle::quote(std::string(PSD_SOURCE_DIR) + "/tests/oracle/picture_facts.py") +
                                 " " + oracle::quote(std::string(PSD_CORPUS_DIR) + "/psd-tools/layer_comps.psd") + " " +
                                 oracle::quote(again),
                             temp);
    EXPECT_EQ(carried.output, "ok\n");
    const Shell dropped = sh(tool() + " convert " + oracle::quote(kept) + " " + oracle::quote(temp + "/doc.psd") + " 2>&1", temp);
    EXPECT_NE(dropped.output.find("colour profile 'Adobe RGB (1998)' dropped"), std::string::npos) << dropped.output;
    EXPECT_NE(dropped.output.find("resolution dropped"), std::string::npos) << dropped.output;
    const Shell json = sh(tool() + " info --json " + oracle::quote(std::string(PSD_CORPUS_DIR) + "/psd-tools/layer_comps.psd"), temp);
    EXPECT_NE(json.output.find("\"profile\":\"Adobe RGB (1998)\",\"resolution\":[72,72]"), std::string::npos) << json.output;
}

}  // namespace

namespace {

// --colour srgb: pictures whose documents embed another profile come out
// in sRGB, as LittleCMS converts them in Pillow's ImageCms, within a level.
TEST(PsdtoolPng, ColoursConvertedToSrgbAgreeWithLittleCmsInPillow) {
    const std::vector<std::string> documents = tk::corpusDocuments(PSD_CORPUS_DIR);
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    if (std::system("/usr/bin/python3 -c 'import PIL.ImageCms, numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "Pillow's ImageCms or numpy is missing";
    const std::string temp = freshFolder("srgb");
    if (sh(tool() + " convert " + oracle::quote(kSample) + " " + oracle::quote(temp + "/x.png") + " --colour srgb 2>&1", temp)
            .output.find("lacks") != std::string::npos)
        GTEST_SKIP() << "this build has no colour management";
    std::string pairs;
    std::vector<std::string> converted;
    for (const std::string &doc : documents) {
        const std::string png = temp + "/" + std::to_string(converted.size()) + ".png";
        if (sh(tool() + " convert " + oracle::quote(doc) + " " + oracle::quote(png) + " --colour srgb 2>/dev/null", temp)
                .exitCode != 0)
            continue;
        converted.push_back(doc);
        pairs += " " + oracle::quote(doc) + " " + oracle::quote(png);
    }
    const Shell r = sh("/usr/bin/python3 " + oracle::quote(std::string(PSD_SOURCE_DIR) + "/tests/oracle/picture_facts.py") +
                           " --srgb" + pairs,
                       temp);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t at = 0;
    int compared = 0, labCompared = 0;
    for (const std::string &doc : converted) {
        const size_t end = r.output.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string verdict = r.output.substr(at, end - at);
        at = end + 1;
        if (verdict == "skip") continue;
        EXPECT_EQ(verdict, "ok") << doc;
        ++compared;
        labCompared += doc.find("lab.ps") != std::string::npos;
    }
    EXPECT_GE(compared, 3);
    EXPECT_GE(labCompared, 2);  // every 8-bit Lab document of the corpus
}

}  // namespace
