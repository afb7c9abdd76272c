// psdtool as a user runs it: documents other tools wrote to PNG, PNGs to
// documents other tools read, and clear failures that leave no output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "tests/support/oracle.h"
#if defined(PSD_TEST_PROFILES)
#include <lcms2.h>

#include "tests/support/cmyk_profile.h"
#endif
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

using tk::ToolRun;

ToolRun psdtool(const std::string &arguments) { return tk::psdtool(PSDTOOL_PATH, arguments); }

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string scratch(const std::string &name) { return oracle::scratchPath("psdtool_" + name); }

// A picture file's last bytes, its samples after whatever header, are these.
bool endsWith(const Bytes &file, const Bytes &tail) {
    return file.size() >= tail.size() && std::equal(tail.begin(), tail.end(), file.end() - static_cast<long>(tail.size()));
}

// A PNM with runs and noise, from which ImageMagick makes the other files.
std::string sourceImage(const std::string &name, int channels, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes samples;
    uint8_t v = 0;
    for (int i = 0; i < w * h * channels; ++i) samples.push_back(rng() % 4 == 0 ? (v = static_cast<uint8_t>(rng())) : v);
    const std::string path = scratch(name + (channels == 1 ? ".pgm" : channels == 3 ? ".ppm" : ".pam"));
    oracle::writeFile(path, oracle::pnm(w, h, channels, 255, samples));
    return path;
}

Bytes imageMagickPixels(const std::string &path, const std::string &map) {
    Bytes px;
    EXPECT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(path + "[0]") + " -depth 8 " + map + ":- 2>/dev/null", &px), 0)
        << path;
    return px;
}

struct DocumentKind {
    const char *name;
    int channels;           // of the source image
    const char *options;    // ImageMagick's, for the document
    const char *map;        // how both sides are compared
    const char *pngType;    // what `file` would call the PNG psdtool writes
};

void PrintTo(const DocumentKind &k, std::ostream *os) { *os << k.name; }

class DocumentToPng : public testing::TestWithParam<DocumentKind> {};

TEST_P(DocumentToPng, HasThePixelsImageMagickDecodes) {
    if (!oracle::haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const DocumentKind &k = GetParam();
    for (const char *compression : {"None", "RLE"}) {
        const std::string source = sourceImage(std::string(k.name) + compression, k.channels, 23, 9, 5);
        const std::string doc = scratch(std::string(k.name) + compression + ".psd");
        const std::string png = scratch(std::string(k.name) + compression + ".png");
        ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(source) + " " + k.options + " -compress " +
                              compression + " " + oracle::quote(doc)),
                  0);
        const ToolRun r = psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(png));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(imageMagickPixels(png, k.map), imageMagickPixels(doc, k.map)) << k.name << " " << compression;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DocumentToPng,
    testing::Values(DocumentKind{"rgb", 3, "-depth 8", "rgb", "RGB"},
                    DocumentKind{"grey", 1, "-depth 8", "gray", "grayscale"},
                    DocumentKind{"grey16", 1, "-depth 16", "gray", "grayscale"},
                    DocumentKind{"bitmap", 1, "-monochrome -depth 1", "gray", "grayscale"}),
    [](const testing::TestParamInfo<DocumentKind> &i) { return std::string(i.param.name); });

TEST(PsdtoolConvert, IndexedAndAlphaDocumentsComeOutAsTheReadersShowThem) {
    if (!oracle::haveImageMagick() || !oracle::havePillow()) GTEST_SKIP() << "ImageMagick or Pillow is missing";
    struct Case {
        const char *name;
        int channels;
        const char *options;
    };
    for (const Case &c : {Case{"indexed", 3, "-depth 8 -type Palette"}, Case{"rgba", 4, "-depth 8"}}) {
        const std::string source = sourceImage(c.name, c.channels, 17, 6, 9);
        const std::string doc = scratch(std::string(c.name) + ".psd"), png = scratch(std::string(c.name) + ".png");
        ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(source) + " " + c.options + " -compress RLE " + oracle::quote(doc)), 0);
        const ToolRun r = psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(png));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Pillow shows a document's colours as stored. ImageMagick stores
        // them as they are, not over white, and psdtool keeps them so.
        const auto fromDoc = oracle::decodeWith("pillow", doc), fromPng = oracle::decodeWith("pillow", png);
        ASSERT_TRUE(fromDoc && fromPng);
        EXPECT_EQ(fromPng->mode, fromDoc->mode) << c.name;
        EXPECT_EQ(fromPng->pixels, fromDoc->pixels) << c.name;
        if (fromDoc->mode == "P") {
            EXPECT_EQ(fromPng->palette, fromDoc->palette);
        }
    }
}

TEST(PsdtoolConvert, PsdToolsDocumentsComeOutAsTheReadersShowThem) {
    if (!oracle::havePsdTools() || !oracle::havePillow()) GTEST_SKIP() << "psd-tools or Pillow is missing";
    for (const std::string mode : {"RGB", "L", "RGBA"}) {
        const std::string doc = scratch("pt_" + mode + ".psd"), png = scratch("pt_" + mode + ".png");
        const std::string script =
            "import random; from PIL import Image; from psd_tools import PSDImage; random.seed(5);"
            "im = Image.new('" + mode + "', (21, 13));"
            "bands = len(im.getbands());"
            "im.putdata([tuple(random.choice([0, 40, 41, 250]) for _ in range(bands)) if bands > 1 "
            "else random.choice([0, 40, 41, 250]) for _ in range(21 * 13)]);"
            "PSDImage.frompil(im).save('" + doc + "')";
        ASSERT_EQ(oracle::run("/usr/bin/python3 -c " + oracle::quote(script) + " 2>/dev/null"), 0) << mode;
        const ToolRun r = psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(png));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // psd-tools stores an RGBA picture's colours as they are, which
        // Pillow shows and psdtool keeps.
        const auto fromDoc = oracle::decodeWith("pillow", doc);
        const auto fromPng = oracle::decodeWith("pillow", png);
        ASSERT_TRUE(fromDoc && fromPng) << mode;
        EXPECT_EQ(fromPng->mode, mode);
        EXPECT_EQ(fromPng->pixels, fromDoc->pixels) << mode;
    }
}

struct PngKind {
    const char *name;
    const char *makePng;     // ImageMagick options making the PNG from an RGB source
    const char *map;         // how the document is compared with the PNG
    bool alphaDropped;
};

void PrintTo(const PngKind &k, std::ostream *os) { *os << k.name; }

class PngToDocument : public testing::TestWithParam<PngKind> {};

TEST_P(PngToDocument, OpensInEveryReaderWithThePngsPixels) {
    if (!oracle::haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const PngKind &k = GetParam();
    // 32 wide: psd-tools reads packed bitmaps only when the width is a multiple of 8.
    const std::string source = sourceImage(std::string("png_") + k.name, 3, 32, 11, 3);
    const std::string png = scratch(std::string(k.name) + ".png"), doc = scratch(std::string("from_") + k.name + ".psd");
    ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(source) + " " + k.makePng + " " + oracle::quote(png)), 0);
    const ToolRun r = psdtool("convert " + oracle::quote(png) + " " + oracle::quote(doc));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("warning") != std::string::npos, k.alphaDropped) << r.output;
    const std::string map = k.map;
    const Bytes expected = imageMagickPixels(png, map == "rgba" ? "rgb" : map);
    if (std::string(k.name) != "palette") {
        // ImageMagick 6.9 fails on indexed documents.
        EXPECT_EQ(imageMagickPixels(doc, map == "rgba" ? "rgb" : map), expected) << "ImageMagick";
    }
    for (const std::string reader : {"pillow", "psdtools"}) {
        if (reader == "pillow" ? !oracle::havePillow() : !oracle::havePsdTools()) continue;
        // Pillow shows bitmap documents inverted.
        if (reader == "pillow" && std::string(k.name) == "bilevel") continue;
        const auto d = oracle::decodeWith(reader, doc);
        ASSERT_TRUE(d.has_value()) << reader;
        Bytes seen = d->pixels;
        if (d->mode == "P") {
            seen.clear();
            for (uint8_t i : d->pixels) seen.insert(seen.end(), d->palette.begin() + 3 * i, d->palette.begin() + 3 * i + 3);
        }
        EXPECT_EQ(seen, expected) << reader << " " << d->mode;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngToDocument,
    testing::Values(PngKind{"rgb", "-depth 8 -define png:color-type=2", "rgb", false},
                    PngKind{"grey", "-colorspace Gray -depth 8 -define png:color-type=0", "gray", false},
                    PngKind{"palette", "-colors 40 -depth 8 -define png:color-type=3", "rgb", false},
                    PngKind{"bilevel", "-monochrome -depth 1 -define png:color-type=0 -define png:bit-depth=1", "gray", false},
                    PngKind{"rgba", "-alpha set -channel A -evaluate set 50% +channel -depth 8 -define png:color-type=6", "rgba", true}),
    [](const testing::TestParamInfo<PngKind> &i) { return std::string(i.param.name); });

TEST(PsdtoolConvert, DepthChoosesTheDocumentKind) {
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    struct Case {
        const char *depth;
        const char *description;
    };
    for (const Case &c : {Case{"1", "1 bit per pixel, bitmap"}, Case{"8", "8 bits per pixel, greyscale"},
                          Case{"24", "24 bits per pixel, RGB"}}) {
        const std::string doc = scratch(std::string("depth") + c.depth + ".psd");
        const ToolRun r = psdtool("convert " + oracle::quote(sample) + " " + oracle::quote(doc) + " --depth " + c.depth);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const ToolRun info = psdtool("info " + oracle::quote(doc));
        EXPECT_NE(info.output.find(std::string("96 x 64, ") + c.description), std::string::npos) << info.output;
    }
}

TEST(PsdtoolErrors, NameTheFileAndTheCauseAndLeaveNoOutput) {
    const std::string text = scratch("not-a-document.psd");
    const std::string words = "This is a text file, long enough to hold a whole header.\n";
    oracle::writeFile(text, Bytes(words.begin(), words.end()));
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    const Bytes whole = oracle::readFile(sample);
    const std::string cut = scratch("truncated.psd");
    oracle::writeFile(cut, Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    const std::string cmyk = scratch("cmyk.psd");
    Bytes cmykDoc = whole;
    cmykDoc[25] = 4;  // colour mode CMYK
    oracle::writeFile(cmyk, cmykDoc);
    struct Case {
        std::string input, output, expect;
        bool namesOutput;  // a failure of the output's own names the output
        int exitCode = 1;  // 2 for a usage error
    };
    const std::vector<Case> cases{
        {text, scratch("out1.png"), "not a Photoshop document", false},
        {cut, scratch("out2.png"), "cannot read the document: the file ends before the document does, or could not be read\n",
         false},
        {cmyk, scratch("out3.png"), "a CMYK document (3 channels of 8 bits), a colour mode this filter does not read", false},
        {scratch("missing.psd"), scratch("out4.png"), "cannot open", false},
        {sample, scratch("no-such-folder/out5.png"), "cannot write the PNG: No such file or directory", true},
        {sample, scratch("out6.xyz"), "unknown output format", true, 2},
    };
    for (const Case &c : cases) {
        const ToolRun r = psdtool("convert " + oracle::quote(c.input) + " " + oracle::quote(c.output));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.input;
        EXPECT_EQ(r.output.rfind("psdtool: " + (c.namesOutput ? c.output : c.input) + ": ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_FALSE(exists(c.output)) << c.output;
        Bytes listing;
        oracle::run("ls " + oracle::quote(oracle::scratchDir()) + " | grep -c tmp- || true", &listing);
        EXPECT_EQ(std::string(listing.begin(), listing.end()), "0\n");
    }
    EXPECT_EQ(oracle::readFile(sample), whole);
}

// A usage mistake is one line that names it and points to the help.
// Files that hold nothing of a document, or too little, get the same words
// from every command.
TEST(PsdtoolErrors, EveryCommandSaysTheSameOfAFileThatIsNoDocument) {
    const std::string empty = scratch("empty.psd"), text = scratch("three.psd"), cut = scratch("cut.psd");
    oracle::writeFile(empty, Bytes());
    oracle::writeFile(text, Bytes{'a', 'b', 'c'});
    oracle::writeFile(cut, Bytes{'8', 'B', 'P', 'S', 0, 1});
    for (const auto &[file, words] : {std::pair<std::string, std::string>{empty, "not a Photoshop document"},
                                      {text, "not a Photoshop document"},
                                      {cut, "the file ends before the document does, or could not be read"}}) {
        for (const std::string &command : {"info " + oracle::quote(file), "convert " + oracle::quote(file) + " " +
                                                                               oracle::quote(scratch("nothing.png"))}) {
            const ToolRun r = psdtool(command);
            EXPECT_EQ(r.exitCode, 1) << command;
            EXPECT_EQ(r.output, "psdtool: " + file + ": cannot read the document: " + words + "\n") << command;
        }
    }
}

TEST(PsdtoolErrors, UsageMistakesExitWithTwoNamingTheMistake) {
    struct Case {
        const char *args, *says;
    };
    for (const Case &c : {Case{"", "no command"}, Case{"frobnicate x", "unknown command frobnicate"},
                          Case{"full.psd out.png", "unknown command full.psd"}, Case{"-V", "unknown command -V"},
                          Case{"convert only-one.psd", "convert takes IN and OUT"},
                          Case{"convert a.psd b.png --depth 4", "--depth takes 1, 8 or 24"},
                          Case{"convert a.psd b.png --bogus", "unknown option --bogus"},
                          Case{"convert a.psd -jx --out-dir d", "-j takes a number from 1 to 256, not x"},
                          Case{"convert a.psd b.png --to ppm", "--to ppm contradicts the output b.png"},
                          Case{"convert a.psd b.png --depth 8", "--depth applies to documents written (.psd), not b.png"},
                          Case{"convert a.png b.psd --from png", "--from applies to standard input (-)"},
                          Case{"convert a.psd b.ppm --smallest", "--smallest applies to PNG outputs, not b.ppm"},
                          Case{"info a.psd --out-dir x", "--out-dir applies to convert, not info"},
                          Case{"info a.psd -s 64", "-s applies to thumbnail, not info"},
                          Case{"thumbnail a.psd b.png --json", "--json applies to info and layers, not thumbnail"},
                          Case{"convert a.psd b.png --check-rows", "--check-rows applies to info, not convert"},
                          Case{"info", "info takes one or more files"},
                          Case{"help bogus", "no command bogus to help with"},
                          Case{"convert a.psd b.xyz", "b.xyz: unknown output format"}}) {
        const ToolRun r = psdtool(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_EQ(r.output.rfind(std::string("psdtool: ") + c.says, 0), 0u) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find("(see psdtool help)"), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

// GNU tools' joined forms mean what the separate ones do.
TEST(PsdtoolCommandLine, JoinedOptionValuesAreAccepted) {
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    const std::string outDir = scratch("joined");
    const ToolRun r = psdtool("convert " + oracle::quote(sample) + " -j3 --out-dir=" + oracle::quote(outDir) + " --to=PPM");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(exists(outDir + "/sample.ppm"));
}

TEST(PsdtoolInfo, JsonHasTheKeysForGoodAndBadFiles) {
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    const std::string bad = scratch("bad.psd");
    oracle::writeFile(bad, Bytes(10, 'x'));
    const ToolRun r = psdtool("info --json " + oracle::quote(sample) + " " + oracle::quote(bad));
    EXPECT_EQ(r.exitCode, 1);
    const size_t newline = r.output.find('\n');
    const std::string good = r.output.substr(0, newline), failed = r.output.substr(newline + 1);
    EXPECT_EQ(good, "{\"file\":\"" + sample +
                        "\",\"status\":0,\"statusName\":\"PSDHOST_OK\",\"filterStatus\":1,"
                        "\"filterStatusName\":\"FLT_SUCCESS\",\"width\":96,\"height\":64,\"bitsPerPixel\":24,"
                        "\"imageSize\":18432,\"compression\":\"Run Length\",\"colourMode\":\"RGB\",\"conversion\":null,\"transparency\":null,"
                        "\"hasComposite\":true,\"profile\":null,\"resolution\":null,\"picture\":{\"colour\":\"rgb\",\"bits\":8},"
                        "\"converts\":true,\"refusal\":null}");
    // Ten bytes that do not begin as a document are none, as convert says.
    EXPECT_NE(failed.find("\"status\":2,\"statusName\":\"PSDHOST_NOT_A_DOCUMENT\",\"filterStatus\":-7,"
                          "\"filterStatusName\":\"FLT_ERR_READ\""),
              std::string::npos)
        << failed;
    EXPECT_NE(failed.find("\"refusal\":\"cannot read the document: not a Photoshop document\""), std::string::npos)
        << failed;
    const ToolRun plain = psdtool("info " + oracle::quote(sample));
    EXPECT_EQ(plain.output, sample + ": 96 x 64, 24 bits per pixel, RGB, Run Length, image size 18432 bytes\n");
}

TEST(PsdtoolBatch, ConvertsInParallelAndReportsTheOneThatFailed) {
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    const std::string outDir = scratch("batch");
    ASSERT_EQ(oracle::run("mkdir -p " + oracle::quote(outDir)), 0);
    std::string inputs;
    for (int i = 0; i < 6; ++i) {
        const std::string copy = scratch("batch_in" + std::to_string(i) + ".psd");
        oracle::writeFile(copy, oracle::readFile(sample));
        inputs += " " + oracle::quote(copy);
    }
    const std::string broken = scratch("batch_broken.psd");
    oracle::writeFile(broken, Bytes(40, 0));
    const ToolRun r = psdtool("convert" + inputs + " " + oracle::quote(broken) + " --out-dir " + oracle::quote(outDir) + " -j 4");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("converted 6 of 7 files, 1 failed"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("batch_broken.psd"), std::string::npos) << r.output;
    for (int i = 0; i < 6; ++i) {
        const Bytes png = oracle::readFile(outDir + "/psdtool_batch_in" + std::to_string(i) + ".png");
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(Bytes(png.begin() + 1, png.begin() + 4), (Bytes{'P', 'N', 'G'}));
    }
    EXPECT_FALSE(exists(outDir + "/psdtool_batch_broken.png"));
}

}  // namespace

namespace {

TEST(PsdtoolBatch, TwoInputsWritingOneOutputAreRefusedBeforeAnyConversion) {
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    const std::string a = scratch("clash_a"), b = scratch("clash_b"), outDir = scratch("clash_out");
    ASSERT_EQ(oracle::run("mkdir -p " + oracle::quote(a) + " " + oracle::quote(b) + " " + oracle::quote(outDir)), 0);
    oracle::writeFile(a + "/x.psd", oracle::readFile(sample));
    oracle::writeFile(b + "/x.psd", oracle::readFile(sample));
    oracle::writeFile(a + "/y.psd", oracle::readFile(sample));
    const ToolRun r = psdtool("convert " + oracle::quote(a + "/y.psd") + " " + oracle::quote(a + "/x.psd") + " " +
                              oracle::quote(b + "/x.psd") + " --out-dir " + oracle::quote(outDir));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(a + "/x.psd"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(b + "/x.psd"), std::string::npos) << r.output;
    EXPECT_FALSE(exists(outDir + "/x.png"));
    EXPECT_FALSE(exists(outDir + "/y.png"));  // nothing at all was converted
}

// Batches whose outputs would land on an input or on each other, in the
// inputs' own folder: refused whole, every input as it was.
TEST(PsdtoolBatch, AnOutputThatIsAnInputOrAnotherOutputIsRefusedAndNoInputChanges) {
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    struct Case {
        const char *inputs;  // in the folder, sample documents unless named .png
        const char *link;    // a link made in the folder first, to x.psd
        const char *named;   // what the one line names
    } cases[] = {
        {"x.psd x.psb", nullptr, "would both be written to"},  // a .psb goes to PNG like a .psd
        {"x.png x.psd", nullptr, "which is the input"},        // the PNG's document would be x.psd
        {"x.psd y.psd", "y.png", "which is the input"},        // y's output leads to x.psd
    };
    for (const Case &c : cases) {
        const std::string dir = scratch("own_folder");
        ASSERT_EQ(oracle::run("rm -rf " + oracle::quote(dir) + " && mkdir -p " + oracle::quote(dir)), 0);
        if (c.link != nullptr) {
            ASSERT_EQ(symlink("x.psd", (dir + "/" + c.link).c_str()), 0);
        }
        std::string args;
        std::vector<std::pair<std::string, Bytes>> inputs;
        std::istringstream names(c.inputs);
        for (std::string name; names >> name;) {
            const std::string path = dir + "/" + name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
                ASSERT_EQ(psdtool("convert " + oracle::quote(sample) + " " + oracle::quote(path)).exitCode, 0);
            } else {
                oracle::writeFile(path, oracle::readFile(sample));
            }
            inputs.emplace_back(path, oracle::readFile(path));
            args += " " + oracle::quote(path);
        }
        Bytes before;
        oracle::run("ls " + oracle::quote(dir), &before);
        const ToolRun r = psdtool("convert" + args + " --out-dir " + oracle::quote(dir));
        EXPECT_EQ(r.exitCode, 1) << c.inputs;
        EXPECT_NE(r.output.find(c.named), std::string::npos) << c.inputs << ": " << r.output;
        EXPECT_NE(r.output.find("nothing converted"), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        for (const auto &[path, bytes] : inputs) EXPECT_EQ(oracle::readFile(path), bytes) << path;
        Bytes after;
        oracle::run("ls " + oracle::quote(dir), &after);
        EXPECT_EQ(after, before) << c.inputs;
    }
}

// A document is known by its content as well as by its name: it goes to PNG.
TEST(PsdtoolBatch, EveryDocumentInputGoesToPngWhateverItsName) {
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    const std::string dir = scratch("by_content"), out = scratch("by_content_out");
    ASSERT_EQ(oracle::run("rm -rf " + oracle::quote(dir) + " " + oracle::quote(out) + " && mkdir -p " + oracle::quote(dir)), 0);
    for (const char *name : {"a.PSB", "b.dat", "c"}) oracle::writeFile(dir + "/" + name, oracle::readFile(sample));
    const ToolRun r = psdtool("convert " + oracle::quote(dir + "/a.PSB") + " " + oracle::quote(dir + "/b.dat") + " " +
                              oracle::quote(dir + "/c") + " --out-dir " + oracle::quote(out));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        const Bytes png = oracle::readFile(out + "/" + name);
        ASSERT_GT(png.size(), 8u) << name;
        EXPECT_EQ(Bytes(png.begin() + 1, png.begin() + 4), (Bytes{'P', 'N', 'G'})) << name;
    }
}

TEST(PsdtoolInfo, JsonAndTextAgreeOnImageSizesPast31Bits) {
    // 30,000 x 30,000 RGB: 2.7 GB padded, beyond a signed 32-bit number.
    tk::DocHeader h;
    h.width = h.height = 30000;
    h.compression = 1;
    Bytes doc = tk::frontPart(h);
    doc.resize(doc.size() + 2 * 3 * 30000, 0);
    const std::string path = scratch("big.psd");
    oracle::writeFile(path, doc);
    const ToolRun text = psdtool("info " + oracle::quote(path));
    const ToolRun json = psdtool("info --json " + oracle::quote(path));
    // Described, and refused as a conversion refuses it: beyond the pixel limit.
    EXPECT_EQ(text.exitCode, 1) << text.output;
    EXPECT_NE(text.output.find("image size 2700000000 bytes"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("refused: its header claims 30000 x 30000 pixels"), std::string::npos) << text.output;
    EXPECT_NE(json.output.find("\"converts\":false"), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"imageSize\":2700000000"), std::string::npos) << json.output;
}

// A file-size limit makes every write past it fail, as a full disk does:
// the conversion fails and the good file already there is kept.
// Outputs of many blocks, to a file and to a pipe, come out whole and in
// order: a picture made into a document and back is its own bytes.
TEST(PsdtoolConvert, LargeNetpbmOutputsAreWrittenWhole) {
    const std::string source = sourceImage("large_src", 3, 1100, 700, 13), doc = scratch("large_src.psd");
    const std::string back = scratch("large_back.ppm"), piped = scratch("large_piped.ppm");
    ASSERT_EQ(psdtool("convert " + oracle::quote(source) + " " + oracle::quote(doc)).exitCode, 0);
    const ToolRun r = psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(back));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(oracle::run(std::string(PSDTOOL_PATH) + " convert " + oracle::quote(doc) + " - --to ppm > " + oracle::quote(piped)),
              0);
    const Bytes expected = oracle::readFile(source);
    ASSERT_GT(expected.size(), 2u << 20);
    EXPECT_TRUE(oracle::readFile(back) == expected);
    EXPECT_TRUE(oracle::readFile(piped) == expected);
}

TEST(PsdtoolErrors, AFailedWriteNeverReplacesTheOldOutput) {
    // Every output of this picture is larger than the limit of 8 KiB, and
    // the PPM and PAM ones larger than several blocks of the writing thread,
    // so that a write fails while rows are still coming.
    const std::string big = sourceImage("limit_src", 3, 1000, 600, 11), bigDoc = scratch("limit_src.psd");
    ASSERT_EQ(psdtool("convert " + oracle::quote(big) + " " + oracle::quote(bigDoc)).exitCode, 0);
    const Bytes keep(150000, 'k');
    struct Case {
        std::string input, output;
    };
    for (const Case &c : {Case{big, scratch("keep.psd")}, Case{bigDoc, scratch("keep.png")},
                          Case{bigDoc, scratch("keep.ppm")}, Case{big, scratch("keep.pam")}}) {
        oracle::writeFile(c.output, keep);
        const ToolRun r = psdtool("convert " + oracle::quote(c.input) + " " + oracle::quote(c.output));
        ASSERT_EQ(r.exitCode, 0) << r.output;  // without a limit it works
        oracle::writeFile(c.output, keep);
        Bytes out;
        const int code = oracle::run("sh -c " +
                                         oracle::quote("ulimit -f 8; trap '' XFSZ; exec " + std::string(PSDTOOL_PATH) +
                                                       " convert " + oracle::quote(c.input) + " " + oracle::quote(c.output)) +
                                         " 2>&1",
                                     &out);
        EXPECT_NE(code, 0) << c.output << ": " << std::string(out.begin(), out.end());
        EXPECT_EQ(oracle::readFile(c.output), keep) << c.output;
    }
    Bytes listing;
    oracle::run("ls " + oracle::quote(oracle::scratchDir()) + " | grep -c tmp- || true", &listing);
    EXPECT_EQ(std::string(listing.begin(), listing.end()), "0\n");
}

TEST(PsdtoolErrors, OutputsThatFitAFileSizeLimitAreWrittenWithTheSignalAtItsDefault) {
    // A 200 KiB limit and SIGXFSZ as every program starts with it: nothing
    // may reach past the limit on the way to a file that fits under it.
    const std::string ppm = sourceImage("fits_src", 3, 64, 64, 17), doc = scratch("fits.psd");
    for (const auto &[input, output] : {std::pair{ppm, doc}, std::pair{doc, scratch("fits.png")},
                                        std::pair{doc, scratch("fits.ppm")}}) {
        std::remove(output.c_str());
        Bytes out;
        const int code = oracle::run("sh -c " +
                                         oracle::quote("ulimit -f 200; exec " + std::string(PSDTOOL_PATH) + " convert " +
                                                       oracle::quote(input) + " " + oracle::quote(output)) +
                                         " 2>&1",
                                     &out);
        EXPECT_EQ(code, 0) << output << ": " << std::string(out.begin(), out.end());
        EXPECT_FALSE(oracle::readFile(output).empty()) << output;
    }
    EXPECT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(scratch("fits_back.ppm"))).exitCode, 0);
    EXPECT_TRUE(oracle::readFile(scratch("fits_back.ppm")) == oracle::readFile(ppm));
}

}  // namespace

namespace {

// Conversions that do not start from a document or end in a PNG: Netpbm in
// and out, PNG to Netpbm, interlaced and 16-bit PNGs. Each output has the
// input's pixels as ImageMagick decodes both (8-bit samples, alpha left out
// where the output cannot hold it).
TEST(PsdtoolConvert, EveryOtherDirectionKeepsThePixels) {
    if (!oracle::haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string rgb = sourceImage("dir_rgb", 3, 37, 13, 21), rgba = sourceImage("dir_rgba", 4, 37, 13, 22);
    const std::string grey = sourceImage("dir_grey", 1, 37, 13, 23);
    struct Made {
        const char *name;
        const std::string &from;
        const char *options;
    };
    const std::vector<Made> made{{"bitmap.pbm", grey, "-monochrome"},
                                 {"grey16.pgm", grey, "-depth 16"},
                                 {"rgb16.ppm", rgb, "-depth 16"},
                                 {"interlaced.png", rgb, "-interlace PNG -define png:color-type=2"},
                                 {"grey16.png", grey, "-depth 16 -define png:color-type=0"}};
    std::vector<std::string> inputs{rgb, rgba, grey};
    for (const Made &m : made) {
        inputs.push_back(scratch(std::string("dir_") + m.name));
        ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(m.from) + " " + m.options + " " + oracle::quote(inputs.back())), 0);
    }
    for (const std::string &in : inputs) {
        for (const char *ext : {".psd", ".ppm", ".pgm", ".pbm", ".pam", ".png"}) {
            if (in.size() > 4 && in.substr(in.size() - 4) == ext) continue;
            const std::string out = in + ext;
            const ToolRun r = psdtool("convert " + oracle::quote(in) + " " + oracle::quote(out));
            ASSERT_EQ(r.exitCode, 0) << in << ext << ": " << r.output;
            // Grey and black and white outputs hold grey; compare what they hold.
            const bool toGrey = std::string(ext) == ".pgm" || std::string(ext) == ".pbm";
            const bool fromGrey = in.find("grey") != std::string::npos || in.find("bitmap") != std::string::npos;
            if (toGrey && !fromGrey) continue;  // luma and thresholds are the tools' own choices
            const std::string map = toGrey || fromGrey ? "gray" : "rgb";
            if (std::string(ext) == ".pbm" && in.find("bitmap") == std::string::npos) continue;
            EXPECT_EQ(imageMagickPixels(out, map), imageMagickPixels(in, map)) << in << " to " << ext;
        }
    }
}

}  // namespace

namespace {

TEST(PsdtoolConvert, AnImageMagickDocumentMissingItsLastPadByteConvertsWhole) {
    if (!oracle::haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string source = sourceImage("padded", 3, 29, 7, 31), doc = scratch("padded.psd");
    ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(source) + " -compress RLE " + oracle::quote(doc)), 0);
    const Bytes whole = oracle::readFile(doc);
    ASSERT_EQ(whole.back(), 0x80);  // ImageMagick ends each packed row with a no-op
    for (const size_t missing : {1, 2}) {
        const std::string cut = scratch("padded-cut" + std::to_string(missing) + ".psd"), png = cut + ".png";
        oracle::writeFile(cut, Bytes(whole.begin(), whole.end() - static_cast<long>(missing)));
        const ToolRun r = psdtool("convert " + oracle::quote(cut) + " " + oracle::quote(png));
        if (missing == 1) {
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(imageMagickPixels(png, "rgb"), imageMagickPixels(doc, "rgb"));
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.output;
            // Refused from its row-length table, before any row, as info refuses it.
            EXPECT_NE(r.output.find("its row-length table claims packed rows"), std::string::npos) << r.output;
        }
    }
}

}  // namespace

namespace {

// An RGB document of one pixel value with extra channels, and what the
// document says of them.
// Every pixel 200, green, 255 at alpha 128: matted over white for a green
// of 127 or more (white's share at that alpha), not for less.
Bytes documentWithExtraChannels(int channels, const Bytes &resources, const Bytes &layers, uint8_t green = 160) {
    tk::DocHeader h;
    h.width = 4;
    h.height = 2;
    h.channels = static_cast<int16_t>(channels);
    h.resources = resources;
    h.layers = layers;
    std::vector<Bytes> planes{Bytes(8, 200), Bytes(8, green), Bytes(8, 255), Bytes(8, 128)};
    for (int c = 4; c < channels; ++c) planes.push_back(Bytes(8, 60));
    return tk::rawDocument(h, planes);
}

Bytes alphaIdentifiers(const std::vector<uint32_t> &ids) {
    Bytes data;
    for (uint32_t id : ids) tk::appendBe32(data, id);
    return tk::imageResource(1053, data);
}

Bytes negativeLayerCount() {
    Bytes l;
    tk::appendBe32(l, 2);
    tk::appendBe16(l, 0xFFFF);
    tk::appendBe32(l, 0);  // no global layer mask
    return l;
}

Bytes mergedTransparencyBlock() {
    Bytes l;
    tk::appendBe32(l, 0);  // no layers
    tk::appendBe32(l, 0);  // no global layer mask
    l.insert(l.end(), {'8', 'B', 'I', 'M', 'M', 't', 'r', 'n'});
    tk::appendBe32(l, 0);
    return l;
}

TEST(PsdtoolTransparency, TheWhiteIsTakenOutOnlyWhereAChannelIsTransparency) {
    if (!oracle::havePillow()) GTEST_SKIP() << "Pillow is missing";
    // Stored 200, 160, 255 over white at alpha 128: (s + a - 255) x 255 / a.
    const Bytes unmatted{145, 65, 255, 128}, stored{200, 160, 255, 128};
    struct Case {
        const char *name;
        Bytes document;
        const char *options;
        std::string mode;
        Bytes firstPixel;
        bool warns;
    };
    const std::vector<Case> cases{
        {"identified", documentWithExtraChannels(4, alphaIdentifiers({0}), {}), "", "RGBA", unmatted, false},
        {"unmarked", documentWithExtraChannels(4, {}, {}), "", "RGBA", unmatted, false},
        {"selection", documentWithExtraChannels(4, alphaIdentifiers({7}), {}), "", "RGB", {200, 160, 255}, false},
        {"negative_layer_count", documentWithExtraChannels(5, {}, negativeLayerCount()), "", "RGBA", unmatted, false},
        {"merged_transparency_block", documentWithExtraChannels(5, {}, mergedTransparencyBlock()), "", "RGBA", unmatted, false},
        {"selection_then_transparency", documentWithExtraChannels(5, alphaIdentifiers({7, 0}), {}), "", "RGB",
         {200, 160, 255}, true},
        {"kept_as_stored", documentWithExtraChannels(4, alphaIdentifiers({0}), {}), " --keep-matte", "RGBA", stored, false},
        // A green of 100 is darker than white's share: never matted, kept.
        {"never_matted", documentWithExtraChannels(4, alphaIdentifiers({0}), {}, 100), "", "RGBA", {200, 100, 255, 128},
         false},
    };
    for (const Case &c : cases) {
        const std::string doc = scratch(std::string("alpha_") + c.name + ".psd"), png = doc + ".png";
        oracle::writeFile(doc, c.document);
        const ToolRun r = psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(png) + c.options);
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.output;
        EXPECT_EQ(r.output.find("warning") != std::string::npos, c.warns) << c.name << ": " << r.output;
        const auto d = oracle::decodeWith("pillow", png);
        ASSERT_TRUE(d.has_value()) << c.name;
        EXPECT_EQ(d->mode, c.mode) << c.name;
        EXPECT_EQ(Bytes(d->pixels.begin(), d->pixels.begin() + static_cast<long>(c.firstPixel.size())), c.firstPixel) << c.name;
    }
}

// Deeper documents with transparency keep it: 16-bit RGB and grey matted
// over white, and 32-bit light matted over white in the light itself, come
// back as the colours they were matted from, in a 16-bit PAM, within the
// rounding the matting and the encoding make.
TEST(PsdtoolTransparency, DeepDocumentsKeepTransparencyAndLoseTheWhite) {
    const int alphas = 24, width = alphas;
    const auto alphaAt = [](int x) { return 0.04 + 0.96 * x / (alphas - 1); };  // none fully transparent
    const auto colourAt = [](int c, int x) { return std::fmod(0.13 + 0.37 * c + 0.29 * x, 1.0); };
    const auto encode = [](double light) {
        return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    };
    struct Case {
        const char *name;
        int16_t mode, channels, depth;
    };
    for (const Case &c : {Case{"rgba16", 3, 4, 16}, Case{"grey_alpha16", 1, 2, 16}, Case{"rgba32", 3, 4, 32}}) {
        SCOPED_TRACE(c.name);
        tk::DocHeader h;
        h.mode = c.mode;
        h.channels = c.channels;
        h.depth = c.depth;
        h.width = width;
        h.height = 1;
        h.resources = alphaIdentifiers({0});
        std::vector<Bytes> planes(static_cast<size_t>(c.channels));
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < c.channels; ++ch) {
                const double a = alphaAt(x), colour = colourAt(ch, x);
                const double stored = ch == c.channels - 1 ? a : colour * a + 1 - a;  // over white
                Bytes &plane = planes[static_cast<size_t>(ch)];
                if (c.depth == 32) {
                    const float f = static_cast<float>(stored);
                    uint32_t bits;
                    std::memcpy(&bits, &f, sizeof bits);
                    for (int b = 3; b >= 0; --b) plane.push_back(static_cast<uint8_t>(bits >> (8 * b)));
                } else {
                    const auto v = static_cast<uint16_t>(std::lround(stored * 65535));
                    plane.insert(plane.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
                }
            }
        const std::string doc = scratch(std::string("deep_") + c.name + ".psd"), pam = doc + ".pam";
        oracle::writeFile(doc, tk::rawDocument(h, planes));
        const ToolRun r = psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(pam));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const Bytes out = oracle::readFile(pam);
        const size_t samples = static_cast<size_t>(width * c.channels);
        ASSERT_GE(out.size(), samples * 2);
        EXPECT_NE(std::string(out.begin(), out.end()).find(c.channels == 4 ? "TUPLTYPE RGB_ALPHA" : "TUPLTYPE GRAYSCALE_ALPHA"),
                  std::string::npos);
        const uint8_t *p = out.data() + out.size() - samples * 2;
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < c.channels; ++ch) {
                const int got = p[(x * c.channels + ch) * 2] << 8 | p[(x * c.channels + ch) * 2 + 1];
                const bool alpha = ch == c.channels - 1;
                const double wanted = alpha ? alphaAt(x) : c.depth == 32 ? encode(colourAt(ch, x)) : colourAt(ch, x);
                // Matting rounds to a 16-bit level (32-bit light on its way
                // to 16-bit codes), which un-matting divides by alpha.
                const double tolerance = alpha ? 0.5 : (c.depth == 32 ? 2 : 1) / alphaAt(x) + 2;
                EXPECT_NEAR(got, wanted * 65535, tolerance) << "pixel " << x << ", channel " << ch;
            }
    }
}

TEST(PsdtoolTransparency, OutputsWithoutAlphaShowThePictureOverWhiteAsStored) {
    const std::string doc = scratch("alpha_to_ppm.psd"), ppm = doc + ".ppm", pam = doc + ".pam";
    oracle::writeFile(doc, documentWithExtraChannels(4, alphaIdentifiers({0}), {}));
    const ToolRun toPpm = psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(ppm));
    ASSERT_EQ(toPpm.exitCode, 0) << toPpm.output;
    EXPECT_NE(toPpm.output.find("over white"), std::string::npos) << toPpm.output;
    const Bytes p = oracle::readFile(ppm);
    EXPECT_EQ(Bytes(p.end() - 3, p.end()), (Bytes{200, 160, 255}));
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(pam)).exitCode, 0);
    const Bytes q = oracle::readFile(pam);
    EXPECT_EQ(Bytes(q.end() - 4, q.end()), (Bytes{145, 65, 255, 128}));
}

}  // namespace

namespace {

// Large enough for several deflate bands on several threads: the stream
// they make together must be one valid zlib stream (its checksum joined
// from the bands') with every pixel in place. Named for the batch tests,
// so that it runs under ThreadSanitizer too.
TEST(PsdtoolBatch, LargePicturesDeflateInBandsSideBySide) {
    if (!oracle::havePillow()) GTEST_SKIP() << "Pillow is missing";
    const std::string dir = scratch("bands");
    ASSERT_EQ(oracle::run("mkdir -p " + oracle::quote(dir)), 0);
    const std::string rgb = sourceImage("bands_rgb", 3, 700, 1600, 41), grey = sourceImage("bands_grey", 1, 1500, 1500, 42);
    const ToolRun r = psdtool("convert " + oracle::quote(rgb) + " " + oracle::quote(grey) + " --out-dir " + oracle::quote(dir) +
                              " --to png -j 2");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const auto &[source, png] : {std::pair{rgb, dir + "/psdtool_bands_rgb.png"}, std::pair{grey, dir + "/psdtool_bands_grey.png"}}) {
        Bytes same;
        const std::string script =
            "import sys; from PIL import Image; a = Image.open(sys.argv[1]); b = Image.open(sys.argv[2]); "
            "print('same' if a.mode == b.mode and a.tobytes() == b.tobytes() else 'different')";
        ASSERT_EQ(oracle::run("/usr/bin/python3 -c " + oracle::quote(script) + " " + oracle::quote(png) + " " + oracle::quote(source), &same), 0)
            << png;
        EXPECT_EQ(std::string(same.begin(), same.end()), "same\n") << png;
    }
}

}  // namespace

namespace {

// A 16-bit RGB document holding every one of the 65,536 values, in each
// channel, comes out exact: as a 16-bit PPM byte for byte, as a 16-bit PNG
// as ImageMagick reads it, and as 8-bit RGB rounded (x * 255 / 65535).
TEST(PsdtoolConvert, SixteenBitRgbKeepsEveryValue) {
    tk::DocHeader h;
    h.mode = 3;
    h.channels = 3;
    h.depth = 16;
    h.width = 256;
    h.height = 256;
    std::vector<Bytes> planes(3);
    auto value = [](int c, int i) { return static_cast<uint16_t>(c == 0 ? i : c == 1 ? 65535 - i : (i * 7919) & 0xFFFF); };
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 65536; ++i) {
            planes[c].push_back(static_cast<uint8_t>(value(c, i) >> 8));
            planes[c].push_back(static_cast<uint8_t>(value(c, i)));
        }
    const std::string doc = scratch("rgb16.psd"), ppm = scratch("rgb16.ppm"), png = scratch("rgb16.png"),
                      ppm8 = scratch("rgb8.ppm");
    oracle::writeFile(doc, tk::rawDocument(h, planes));
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(ppm)).exitCode, 0);
    const Bytes out = oracle::readFile(ppm);
    const std::string head = "P6\n256 256\n65535\n";
    ASSERT_GE(out.size(), head.size() + 65536u * 6);
    Bytes expected;
    for (int i = 0; i < 65536; ++i)
        for (int c = 0; c < 3; ++c) expected.insert(expected.end(), {planes[c][2 * i], planes[c][2 * i + 1]});
    EXPECT_TRUE(Bytes(out.end() - static_cast<long>(expected.size()), out.end()) == expected);
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(ppm8) + " --depth 24").exitCode != 0, true)
        << "--depth applies to documents only";
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(scratch("rgb8.psd"))).exitCode, 0);
    ASSERT_EQ(psdtool("convert " + oracle::quote(scratch("rgb8.psd")) + " " + oracle::quote(ppm8)).exitCode, 0);
    const Bytes eight = oracle::readFile(ppm8);
    ASSERT_GE(eight.size(), 65536u * 3);
    const size_t start = eight.size() - 65536u * 3;
    for (int i = 0; i < 65536; i += 97)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(eight[start + 3 * i + c], (value(c, i) * 255u + 32767u) / 65535u) << i << " " << c;
    if (!oracle::haveImageMagick()) return;
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(png)).exitCode, 0);
    Bytes pixels;
    ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(png) + " -depth 16 -endian MSB rgb:- 2>/dev/null", &pixels), 0);
    EXPECT_TRUE(pixels == expected);
}

// 32-bit documents store linear light as floats; each becomes the 16-bit
// code of its sRGB encoding, rounded, in grey and in RGB: a ramp through
// every region of the curve, with what lies outside [0, 1] (negative,
// beyond white, infinite, not a number) clipped.
TEST(PsdtoolConvert, ThirtyTwoBitLightIsEncodedAsSrgbExactly) {
    std::vector<float> ramp;
    for (int i = 0; i < 4096; ++i) ramp.push_back(static_cast<float>(std::pow(i / 4095.0, 3.0)));
    for (float f : {-0.5f, 1.5f, 0.0031308f, 0.04045f / 12.92f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e-30f})
        ramp.push_back(f);
    while (ramp.size() % 64 != 0) ramp.push_back(0.5f);
    const auto encoded = [](float x) -> uint16_t {
        if (!(x > 0)) return 0;
        if (x >= 1) return 65535;
        const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(double{x}, 1 / 2.4) - 0.055;
        return static_cast<uint16_t>(std::floor(e * 65535 + 0.5));
    };
    for (const int16_t channels : {int16_t{1}, int16_t{3}}) {
        SCOPED_TRACE(channels);
        tk::DocHeader h;
        h.mode = channels == 1 ? 1 : 3;
        h.channels = channels;
        h.depth = 32;
        h.width = 64;
        h.height = static_cast<int32_t>(ramp.size() / 64);
        std::vector<Bytes> planes(static_cast<size_t>(channels));
        Bytes expected(ramp.size() * 2 * static_cast<size_t>(channels));
        for (size_t i = 0; i < ramp.size(); ++i)
            for (int c = 0; c < channels; ++c) {
                // Each channel its own turn of the ramp, so that channels cannot swap unseen.
                const float x = ramp[(i + static_cast<size_t>(c) * 1000) % ramp.size()];
                uint32_t bits;
                std::memcpy(&bits, &x, sizeof bits);
                for (int b = 3; b >= 0; --b) planes[static_cast<size_t>(c)].push_back(static_cast<uint8_t>(bits >> (8 * b)));
                const uint16_t code = encoded(x);
                expected[(i * static_cast<size_t>(channels) + static_cast<size_t>(c)) * 2] = static_cast<uint8_t>(code >> 8);
                expected[(i * static_cast<size_t>(channels) + static_cast<size_t>(c)) * 2 + 1] = static_cast<uint8_t>(code);
            }
        const std::string doc = scratch("light32.psd"), ppm = scratch(channels == 1 ? "light32.pgm" : "light32.ppm");
        oracle::writeFile(doc, tk::rawDocument(h, planes));
        ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(ppm)).exitCode, 0);
        EXPECT_TRUE(endsWith(oracle::readFile(ppm), expected));
    }
}

}  // namespace

namespace {

// A square CMYK document's header, its planes left to the caller.
tk::DocHeader cmykHeader(int16_t depth, int32_t side) {
    tk::DocHeader h;
    h.mode = 4;
    h.channels = 4;
    h.depth = depth;
    h.width = side;
    h.height = side;
    return h;
}

// CMYK without a profile, stored inverted (the largest value no ink), is
// under --cmyk-profile none (1 - c)(1 - k) of white in each of red, green
// and blue, at the document's depth: exact on a grid of every ink level's
// corner at 8 and 16 bits, and as ImageMagick's own CMYK document of a
// picture gives the picture back.
TEST(PsdtoolConvert, CmykWithoutAProfileIsTheNaiveFormulaExactly) {
    const uint16_t levels[4] = {0, 64, 128, 255};
    for (const int16_t depth : {int16_t{8}, int16_t{16}}) {
        SCOPED_TRACE(depth);
        const tk::DocHeader h = cmykHeader(depth, 16);
        std::vector<Bytes> planes(4);
        Bytes expected;
        for (int i = 0; i < 256; ++i) {
            uint32_t stored[4];
            for (int c = 0; c < 4; ++c) {
                const uint32_t level = levels[(i >> (2 * c)) & 3];
                stored[c] = depth == 16 ? level * 257 - (level != 0 ? static_cast<uint32_t>(i % 7) : 0) : level;
                if (depth == 16) planes[c].push_back(static_cast<uint8_t>(stored[c] >> 8));
                planes[c].push_back(static_cast<uint8_t>(stored[c]));
            }
            const uint64_t full = depth == 16 ? 65535 : 255;
            for (int c = 0; c < 3; ++c) {
                const auto v = static_cast<uint16_t>((uint64_t{stored[c]} * stored[3] + full / 2) / full);
                if (depth == 16) expected.push_back(static_cast<uint8_t>(v >> 8));
                expected.push_back(static_cast<uint8_t>(v));
            }
        }
        const std::string doc = scratch("cmyk" + std::to_string(depth) + ".psd"), ppm = doc + ".ppm";
        oracle::writeFile(doc, tk::rawDocument(h, planes));
        const ToolRun r = psdtool("convert --cmyk-profile none " + oracle::quote(doc) + " " + oracle::quote(ppm));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("CMYK, converted to RGB by (1 - c)(1 - k), the document having no profile"),
                  std::string::npos) << r.output;
        const Bytes out = oracle::readFile(ppm);
        EXPECT_TRUE(endsWith(out, expected));
        const std::string header = "P6\n16 16\n" + std::string(depth == 16 ? "65535" : "255") + "\n";
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(std::min(out.size(), header.size()))), header);
    }
    if (!oracle::haveImageMagick()) return;
    // ImageMagick's CMYK of a picture, and of one with alpha, which it
    // keeps in a fifth channel, its colours as they are: RGBA back.
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        Bytes picture;
        for (int i = 0; i < 30 * 20 * channels; ++i) picture.push_back(static_cast<uint8_t>((i * 97 + i / 7) & 0xFF));
        const std::string tag = std::to_string(channels);
        const std::string source = scratch("cmyk_source" + tag + ".pam"), doc = scratch("cmyk_im" + tag + ".psd"),
                          back = scratch("cmyk_back" + tag + ".pam");
        oracle::writeFile(source, oracle::pnm(30, 20, channels, 255, picture));
        ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(source) + " -colorspace CMYK " + oracle::quote(doc)), 0);
        const ToolRun r = psdtool("convert --cmyk-profile none " + oracle::quote(doc) + " " + oracle::quote(back));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("not delivered"), std::string::npos) << r.output;
        EXPECT_TRUE(endsWith(oracle::readFile(back), picture));
    }
}

#if defined(PSD_TEST_PROFILES)
// What LittleCMS itself makes of a document's inks (given the usual way
// round, 0 no ink) through a profile, as psdtool's PPM holds it: 8-bit
// RGB of 8-bit inks, 16-bit (high byte first) of 16-bit ones.
Bytes throughProfile(const std::vector<uint8_t> &profile, const std::vector<uint16_t> &inks, int16_t depth) {
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const size_t pixels = inks.size() / 4;
    Bytes out;
    cmsHTRANSFORM t = in != nullptr ? cmsCreateTransform(in, TYPE_CMYK_16, srgb, depth == 16 ? TYPE_RGB_16 : TYPE_RGB_8,
                                                         INTENT_PERCEPTUAL, 0)
                                    : nullptr;
    if (t != nullptr) {
        std::vector<uint16_t> wide(pixels * 3);
        out.resize(pixels * 3);
        cmsDoTransform(t, inks.data(), depth == 16 ? static_cast<void *>(wide.data()) : out.data(),
                       static_cast<cmsUInt32Number>(pixels));
        if (depth == 16) {
            out.clear();
            for (const uint16_t v : wide) out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
        cmsDeleteTransform(t);
    }
    if (in != nullptr) cmsCloseProfile(in);
    cmsCloseProfile(srgb);
    return out;
}

Bytes profileFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CMYK becomes sRGB of its own depth through its own profile, or, without
// a usable one, through the press profile --cmyk-profile names or the
// default one where it is installed: what LittleCMS itself makes of the
// same inks with the same profile, at 8 and 16 bits, far from the naive
// formula; the note and info name the profile. The same whether the rows
// are converted on one thread or several.
TEST(PsdtoolConvert, CmykIsConvertedThroughItsOwnOrAPressProfile) {
    // Large enough to be converted in batches of rows on several threads.
    constexpr int32_t kSide = 576;
    const std::vector<uint8_t> made = tk::makeCmykProfile();
    ASSERT_FALSE(made.empty());
    const std::string madeFile = scratch("press_profile.icc");
    oracle::writeFile(madeFile, made);
    const Bytes swop = profileFile(PSD_CMYK_PRESS_PROFILE);
    const std::string made_name = tk::kCmykProfileName;
    struct Case {
        const char *name;
        Bytes embedded;  // the document's own profile
        std::string option;
        Bytes through;   // the profile the colours go through
        std::string words;
    };
    std::vector<Case> cases = {
        {"own", made, "", made, "through its profile '" + made_name + "'"},
        {"own_over_a_named_one", made, "--cmyk-profile " + oracle::quote(PSD_CMYK_PRESS_PROFILE), made,
         "through its profile '" + made_name + "'"},
        {"named", {}, "--cmyk-profile " + oracle::quote(madeFile), made,
         "through the press profile '" + made_name + "', the document having no profile"},
    };
    if (swop.empty()) {
        std::cout << "[ SKIPPED  ] the default press profile: " << PSD_CMYK_PRESS_PROFILE
                  << " is not installed (Debian's libgs-common)\n";
    } else {
        cases.push_back({"default", {}, "", swop,
                         "through the press profile 'Artifex CMYK SWOP Profile', the document having no profile"});
    }
    for (const Case &c : cases)
        for (const int16_t depth : {int16_t{8}, int16_t{16}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(depth));
            tk::DocHeader h = cmykHeader(depth, kSide);
            if (!c.embedded.empty()) h.resources = tk::imageResource(1039, c.embedded);
            std::vector<Bytes> planes(4);
            std::vector<uint16_t> inks;  // interleaved, 0 no ink
            std::mt19937 rng(depth);
            for (int i = 0; i < kSide * kSide; ++i)
                for (int ch = 0; ch < 4; ++ch) {
                    const uint16_t ink = static_cast<uint16_t>(depth == 16 ? rng() & 0xFFFF : (rng() & 0xFF) * 257);
                    inks.push_back(ink);
                    const uint16_t stored = static_cast<uint16_t>(65535 - ink);
                    if (depth == 16) planes[ch].push_back(static_cast<uint8_t>(stored >> 8));
                    planes[ch].push_back(static_cast<uint8_t>(stored >> (depth == 16 ? 0 : 8)));
                }
            const Bytes expected = throughProfile(c.through, inks, depth);
            ASSERT_EQ(expected.size(), size_t{kSide} * kSide * 3 * (depth / 8));
            const std::string doc = scratch(std::string("cmyk_") + c.name + std::to_string(depth) + ".psd"), ppm = doc + ".ppm";
            oracle::writeFile(doc, tk::rawDocument(h, planes));
            const ToolRun r = psdtool("convert " + c.option + " " + oracle::quote(doc) + " " + oracle::quote(ppm));
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find(c.words), std::string::npos) << r.output;
            const Bytes out = oracle::readFile(ppm);
            ASSERT_GE(out.size(), expected.size());
            const Bytes got(out.end() - static_cast<long>(expected.size()), out.end());
            int worst = 0, naiveWorst = 0;
            for (size_t i = 0; i < kSide * kSide * 3; ++i) {
                const int sample = depth == 16 ? got[2 * i] << 8 | got[2 * i + 1] : got[i];
                const int wanted = depth == 16 ? expected[2 * i] << 8 | expected[2 * i + 1] : expected[i];
                worst = std::max(worst, std::abs(sample - wanted));
                const uint32_t ink = inks[i / 3 * 4 + i % 3], black = inks[i / 3 * 4 + 3];
                const int naive = static_cast<int>(uint64_t{65535 - ink} * (65535 - black) / 65535);
                naiveWorst = std::max(naiveWorst, std::abs(naive - (depth == 16 ? wanted : wanted * 257)));
            }
            EXPECT_EQ(worst, 0);
            EXPECT_GT(naiveWorst, 40 * 257) << "the profile is too near the naive formula to show anything";
            const ToolRun info = psdtool("info " + c.option + " " + oracle::quote(doc));
            EXPECT_NE(info.output.find(c.words), std::string::npos) << info.output;
        }
}

// A --cmyk-profile that is no CMYK profile is a usage error, before any
// document is read, a FIFO too (never opened, so nothing waits for a writer).
TEST(PsdtoolConvert, ACmykProfileThatCannotBeUsedIsAUsageError) {
    const std::string text = scratch("not_a_profile.icc"), fifo = scratch("profile_fifo.icc");
    oracle::writeFile(text, Bytes{'n', 'o', 't', '\n'});
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string doc = scratch("cmyk_for_usage.psd");
    oracle::writeFile(doc, tk::rawDocument(cmykHeader(8, 4), std::vector<Bytes>(4, Bytes(16, 200))));
    for (const std::string &command : {"convert " + oracle::quote(doc) + " " + oracle::quote(doc + ".ppm"),
                                       "info " + oracle::quote(doc), "thumbnail " + oracle::quote(doc) + " " +
                                                                          oracle::quote(doc + ".png")})
        for (const std::string &given : {text, scratch("missing.icc"), fifo}) {
            SCOPED_TRACE(command + " " + given);
            const ToolRun r = psdtool(command + " --cmyk-profile " + oracle::quote(given));
            EXPECT_EQ(r.exitCode, 2) << r.output;
            EXPECT_NE(r.output.find("CMYK profile"), std::string::npos) << r.output;
        }
}
#endif

}  // namespace
