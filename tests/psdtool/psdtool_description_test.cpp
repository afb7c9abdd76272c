// What psdtool says of a document, from the host library's description:
// colour modes and large documents named, info and convert agreeing on
// what does not convert, and the things a picture cannot show said aloud.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/oracle.h"
#include "tests/support/tool_run.h"
#include "tests/support/psd_builder.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

using tk::ToolRun;

// Each test runs the psdtool program on a document and compares what it prints, its exit code and,
// for the corpus, the PNG it wrote. The corpus test reads colour type and depth out of the written
// PNG's header and holds them against the picture object in info's JSON. The other two build tiny
// documents in memory, save them under scratch paths and look for one phrase per case in the
// output of separate convert and info runs, so a disagreement between the commands shows up as a
// failed case.
ToolRun psdtool(const std::string &arguments) { return tk::psdtool(PSDTOOL_PATH, arguments); }

Bytes document(int16_t mode, int16_t channels, int16_t depth, const Bytes &resources = {}, int16_t version = 1) {
    tk::DocHeader h;
    h.mode = mode;
    h.channels = channels;
    h.depth = depth;
    h.version = version;
    h.width = 4;
    h.height = 2;
    h.resources = resources;
    // The 4 by 2 picture has 8 pixels, so a plane of depth bits a pixel takes 8 * depth / 8 =
    // depth bytes: 8 bytes at depth 8, 24 at depth 24. Changing the width or height breaks this
    // shortcut, and so does a depth of 1, where rows are padded to whole bytes. The round brackets
    // matter too: braces would make a two-byte plane of depth and 77.
    return tk::rawDocument(h, std::vector<Bytes>(static_cast<size_t>(channels), Bytes(static_cast<size_t>(depth), 77)));
}

// The version information resource: version 1, then whether the merged
// image is real.
Bytes versionInfo(bool realComposite) {
    Bytes data;
    tk::appendBe32(data, 1);
    // The flag is the fifth byte, straight after the four of the version, and the payload ends
    // there.
    data.push_back(realComposite ? 1 : 0);
    return tk::imageResource(1057, data);
}

// The PNG's colour type and depth, as its header says, in info's words.
std::string pictureOfPng(const Bytes &png) {
    // Bytes 24 and 25 follow the 8-byte signature, the IHDR chunk's length and type (8 bytes) and
    // the width and height (8 more), so 26 bytes are the least that can be read. A shorter file
    // gives a text that equals no picture object, and the comparison fails instead of reading past
    // the end.
    if (png.size() < 26) return "no PNG";
    const int bits = png[24], type = png[25];
    const char *colour = type == 0 ? (bits == 1 ? "bitmap" : "grey")
                         : type == 4 ? "grey+alpha"
                         : type == 3 ? "indexed"
                         : type == 2 ? "rgb"
                         : type == 6 ? "rgba"
                                     : "?";
    // The text must match info's JSON byte for byte, key order and lack of spaces included: an
    // 8-bit RGB PNG gives {"colour":"rgb","bits":8}.
    return std::string("{\"colour\":\"") + colour + "\",\"bits\":" + std::to_string(bits) + "}";
}

// On every corpus document that converts, info names the picture convert writes.
TEST(PsdtoolDescription, InfoNamesThePicturesColoursAndDepthAsThePngHasThem) {
    const std::vector<std::string> documents = tk::corpusDocuments(PSD_CORPUS_DIR);
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    const std::string png = oracle::scratchPath("picture.png");
    int compared = 0;
    for (const std::string &doc : documents) {
        // A document that does not convert is passed over, not failed. The same PNG path serves
        // the whole loop, so it is read only after a conversion that succeeded.
        if (psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(png)).exitCode != 0) continue;
        const ToolRun info = psdtool("info --json " + oracle::quote(doc));
        const size_t at = info.output.find("\"picture\":");
        // Stops the test here, since adding 10 to npos would wrap round to 9 and cut text from the
        // wrong place.
        ASSERT_NE(at, std::string::npos) << doc;
        const size_t end = info.output.find('}', at);
        // The key with its quotes and colon is 10 characters long, so the cut runs from the
        // opening brace to the first closing one. That works while the picture object holds no
        // nested object.
        EXPECT_EQ(info.output.substr(at + 10, end + 1 - (at + 10)), pictureOfPng(oracle::readFile(png))) << doc;
        ++compared;
    }
    // Keeps the test from passing emptily when conversions fail and are skipped; a corpus with 200
    // or fewer convertible documents fails here as well.
    EXPECT_GT(compared, 200);
}

TEST(PsdtoolDescription, NamesWhatItDoesNotConvertAlikeInInfoAndConvert) {
    struct Case {
        const char *name;
        Bytes doc;
        // Has to appear word for word in the output of both convert and info, so a change of
        // wording in one command alone fails the case.
        const char *says;
    };
    const std::vector<Case> cases{
        {"cmyk", document(4, 3, 8), "a CMYK document (3 channels of 8 bits), a colour mode this filter does not read"},
        {"large_cmyk", document(4, 2, 8, {}, 2), "a CMYK document"},
        {"grey24", document(1, 1, 24), "24 bits a channel"},
        {"rgb24", document(3, 3, 24), "an RGB document of 24 bits a channel, which this filter does not deliver"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = oracle::scratchPath(std::string("describe_") + c.name + ".psd");
        oracle::writeFile(in, c.doc);
        const ToolRun convert = psdtool("convert " + oracle::quote(in) + " " + oracle::quote(in + ".png"));
        const ToolRun info = psdtool("info " + oracle::quote(in));
        const ToolRun json = psdtool("info --json " + oracle::quote(in));
        // Both commands must exit with 1 for these documents; the JSON run is judged by its text
        // alone.
        EXPECT_EQ(convert.exitCode, 1);
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_NE(convert.output.find(c.says), std::string::npos) << convert.output;
        EXPECT_NE(info.output.find(c.says), std::string::npos) << info.output;
        EXPECT_NE(json.output.find("\"converts\":false"), std::string::npos) << json.output;
    }
}

TEST(PsdtoolDescription, WarnsOfAPlaceholderCompositeAndOfNothingElse) {
    struct Case {
        const char *name;
        Bytes doc;
        const char *warning;  // nullptr: none
    };
    const std::vector<Case> cases{
        {"placeholder", document(3, 3, 8, versionInfo(false)),
         "saved without a composite image: this is the placeholder the document holds"},
        {"real", document(3, 3, 8, versionInfo(true)), nullptr},
        {"grey_alpha", document(1, 2, 8), nullptr},  // into a PNG of grey and alpha
        {"grey16_alpha", document(1, 2, 16), nullptr},  // 16-bit grey and alpha
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = oracle::scratchPath(std::string("describe_") + c.name + ".psd");
        oracle::writeFile(in, c.doc);
        const ToolRun convert = psdtool("convert " + oracle::quote(in) + " " + oracle::quote(in + ".png"));
        EXPECT_EQ(convert.exitCode, 0) << convert.output;
        if (c.warning != nullptr)
            EXPECT_NE(convert.output.find(c.warning), std::string::npos) << convert.output;
        else
            EXPECT_EQ(convert.output, "");
        const ToolRun json = psdtool("info --json " + oracle::quote(in));
        // The two grey cases carry no version information, yet still expect true: a missing
        // resource counts as a real composite. The name is wrapped in a std::string because
        // comparing two char pointers would compare addresses.
        EXPECT_NE(json.output.find(std::string("\"hasComposite\":") + (std::string(c.name) == "placeholder" ? "false" : "true")),
                  std::string::npos)
            << json.output;
    }
}

}  // namespace
