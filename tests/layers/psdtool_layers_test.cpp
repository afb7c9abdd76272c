// psdtool's layers as a user meets them: the listing, one layer converted,
// every layer to a folder, and a damaged layer section that still leaves
// the merged image.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/layer_builder.h"
#include "tests/support/oracle.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
using tk::TestLayer;

// Each pixel its own value, so that a crop or order error shows.
TestLayer solid(const std::string &name, int32_t top, int32_t left, int32_t bottom, int32_t right, int16_t depth,
                std::vector<uint16_t> rgba) {
    return tk::rampLayer(name, top, left, bottom, right, depth, rgba, 1);
}

TestLayer folder(const std::string &name, int type) { return tk::sectionRecord(name, type); }
namespace oracle = tk::oracle;

// The arguments are one command line, so paths put into it go through q() first.
tk::ToolRun psdtool(const std::string &arguments) { return tk::psdtool(PSDTOOL_PATH, arguments); }

std::string q(const std::string &s) { return oracle::quote(s); }

std::string document(const std::string &name, const std::vector<TestLayer> &layers, int16_t depth = 8) {
    tk::DocHeader h;
    h.width = 16, h.height = 12, h.depth = depth, h.channels = 3;
    const std::string path = oracle::scratchPath(name);
    oracle::writeFile(path, tk::layeredDocument(h, layers));
    return path;
}

// A PAM file's samples and its header's fields.
struct Pam {
    std::string header;
    Bytes samples;
};
// A file without the end of a PAM header gives an empty header and no samples, so a failed
// conversion shows up as a mismatch in the caller's comparison.
Pam readPam(const std::string &path) {
    const Bytes b = oracle::readFile(path);
    const std::string text(b.begin(), b.end());
    const size_t end = text.find("ENDHDR\n");
    if (end == std::string::npos) return {};
    // The 7 is the length of "ENDHDR" and its newline, and the samples start right after it. The
    // header comes first in the file, so sample bytes that happen to spell the same text can't be
    // found before it.
    return {text.substr(0, end), Bytes(b.begin() + static_cast<long>(end + 7), b.end())};
}

std::vector<std::string> filesIn(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        // Skipping names that start with a dot drops the folder's own two entries along with
        // hidden files. The order readdir gives is unspecified, hence the sort below. A folder
        // that can't be opened reads as empty.
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The indices that tests use are 0 Background, 1 the divider, 2 Shadow, 3 Group and 4 Top. Shadow
// lies between the divider and the group's record, which makes it the group's child. Adding or
// moving a layer changes the listing and the error cases alike.
std::vector<TestLayer> panel() {
    TestLayer shadow = solid("Shadow", 2, 3, 6, 8, 8, {10, 20, 30, 200});
    // An opacity of 128 out of 255 is 50.2 %, which the text listing shows as 50 %. Flag value 2
    // is what makes the layer hidden.
    shadow.opacity = 128, shadow.clipping = true, shadow.flags = 2;
    std::memcpy(shadow.blendMode, "mul ", 5);
    TestLayer group = folder("Group", 1);
    return {solid("Background", 0, 0, 12, 16, 8, {1, 2, 3, 255}), folder("</Layer group>", 3), shadow, group,
            solid("Top", -2, -3, 4, 5, 8, {100, 110, 120, 90})};
}

TEST(PsdtoolLayers, ListsTheTreeTopFirstAsTextAndAsJsonLines) {
    const std::string doc = document("panel.psd", panel());
    const tk::ToolRun text = psdtool("layers " + q(doc));
    ASSERT_EQ(text.exitCode, 0) << text.output;
    // Size is written as width by height and position as left then top: from -3 to 5 is 8 wide,
    // from -2 to 4 is 6 high. The spaces before the index are part of the check.
    const size_t top = text.output.find("   4  Top  (pixel, 8 x 6 at (-3, -2)");
    const size_t group = text.output.find("   3  Group  (group");
    // Two more spaces than the lines around it, since the layer is one level down in the group.
    const size_t shadow = text.output.find("     2  Shadow  (pixel, 5 x 4 at (3, 2), opacity 50 %, mul , hidden, clipped)");
    const size_t background = text.output.find("   0  Background");
    // Text that isn't found gives npos, the largest size_t, so the chain fails if Top, Group or
    // Shadow is absent, as well as when the order is wrong.
    EXPECT_TRUE(top < group && group < shadow && shadow < background) << text.output;

    const tk::ToolRun json = psdtool("layers --json " + q(doc));
    ASSERT_EQ(json.exitCode, 0) << json.output;
    // JSON carries the stored values where the text listing rounds or describes them: opacity as
    // 128, the blend mode with its trailing space, and the parent as a record index.
    EXPECT_NE(json.output.find("{\"index\":2,\"name\":\"Shadow\",\"kind\":\"pixel\",\"top\":2,\"left\":3,\"bottom\":6,"
                               "\"right\":8,\"opacity\":128,\"fillOpacity\":255,\"blendMode\":\"mul \",\"visible\":false,"
                               "\"clipping\":true,\"parent\":3,"),
              std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find("{\"index\":3,\"name\":\"Group\",\"kind\":\"group\""), std::string::npos);
    EXPECT_NE(json.output.find("\"blendMode\":\"pass\""), std::string::npos) << "a group's mode is its divider's";
    EXPECT_EQ(json.output.find("Layer group"), std::string::npos) << "dividers are not listed";
    // Index 1 is the divider. It leaves a gap in the numbering instead of shifting the layers
    // above it, so a listed index can be passed straight to --layer.
    EXPECT_EQ(json.output.find("\"index\":1,"), std::string::npos);
    EXPECT_NE(json.output.find("],\"problem\":null}\n"), std::string::npos);
}

// Its own pixels, cropped to its bounds (past the canvas too), its
// transparency as alpha, 16-bit samples as stored.
TEST(PsdtoolLayers, OneLayerConvertsToItsOwnPixelsCroppedWithItsTransparency) {
    for (const int16_t depth : {int16_t{8}, int16_t{16}}) {
        // These values don't fit 8 bits, which does no harm: the expected bytes are taken from the
        // samples the builder made, not from these numbers.
        const TestLayer top = solid("Top", -2, -3, 4, 5, depth, {1000, 2000, 3000, 300});
        const std::string doc = document("one_" + std::to_string(depth) + ".psd", {solid("Back", 0, 0, 12, 16, depth, {0, 0, 0, 255}), top}, depth);
        // The same layer is asked for by index and by name, and both must give the same file.
        for (const std::string &which : {std::string("1"), std::string("Top")}) {
            const std::string out = oracle::scratchPath("one.pam");
            const tk::ToolRun r = psdtool("convert " + q(doc) + " " + q(out) + " --layer " + which);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const Pam pam = readPam(out);
            EXPECT_NE(pam.header.find("WIDTH 8\nHEIGHT 6\nDEPTH 4\nMAXVAL " + std::string(depth == 16 ? "65535" : "255")),
                      std::string::npos)
                << pam.header;
            // The 48 pixels are 8 x 6. The builder keeps transparency in slot 0 while the PAM
            // wants it last, hence the order 1, 2, 3, 0. PAM and the document both store 16-bit
            // samples high byte first, so the bytes are compared without swapping.
            Bytes expected;
            const int bytes = depth / 8;
            for (size_t i = 0; i < 48; ++i)
                for (const int c : {1, 2, 3, 0})
                    for (int b = 0; b < bytes; ++b)
                        expected.push_back(top.channels[static_cast<size_t>(c)].samples[i * static_cast<size_t>(bytes) + static_cast<size_t>(b)]);
            EXPECT_EQ(pam.samples, expected) << depth << "-bit, layer named " << which;
        }
    }
}

TEST(PsdtoolLayers, EveryLayerGoesToAFolderUnderANameThatIsNeverAPath) {
    // The first two names hold path separators and other characters that file names can't carry
    // everywhere. The layer inside the group has no area, and the group and its divider have no
    // pixels of their own.
    const std::string doc = document("names.psd", {solid("../../escape", 0, 0, 2, 2, 8, {1, 1, 1, 255}),
                                                    solid("a/b\\c:d*e", 0, 0, 2, 2, 8, {2, 2, 2, 255}),
                                                    folder("</Layer group>", 3), solid("", 0, 0, 0, 0, 8, {0, 0, 0, 0}),
                                                    folder("Group", 1)});
    const std::string dir = oracle::scratchPath("layers_out/inner");
    // Clears what an earlier run left, since the checks below compare whole folder listings. It
    // also means the tool has to create both levels of the output folder itself.
    oracle::run("rm -rf " + q(oracle::scratchPath("layers_out")));
    const tk::ToolRun r = psdtool("convert " + q(doc) + " --layers --out-dir " + q(dir));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A file is named after the document, the layer's index and its name, with separators, colon
    // and asterisk turned into underscores. The dots may stay: without a slash they can't lead to
    // another folder.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"names-0-.._.._escape.png", "names-1-a_b_c_d_e.png"}))
        << "groups and empty layers have no file";
    // The folder above holds nothing but the output folder, so no layer's name placed a file one
    // level up.
    EXPECT_EQ(filesIn(oracle::scratchPath("layers_out")), std::vector<std::string>{"inner"});
}

TEST(PsdtoolLayers, WhatCannotBeDoneIsSaidInOneLine) {
    const std::string doc = document("errors.psd", panel());
    const std::string png = oracle::scratchPath("errors.png");
    struct Case {
        std::string arguments;
        // 1 is for a request the document or file can't meet, 2 for options that don't go
        // together.
        int exitCode;
        std::string said;
    };
    // The indices refer to panel(): 9 is past the last record, 1 is the divider, which is treated
    // as no layer at all, and 3 is the group, which exists but has no pixels.
    const std::vector<Case> cases = {
        {"convert " + q(doc) + " " + q(png) + " --layer 9", 1, "the document has no layer 9"},
        {"convert " + q(doc) + " " + q(png) + " --layer 1", 1, "the document has no layer 1"},
        {"convert " + q(doc) + " " + q(png) + " --layer 3", 1, "layer 3 has no pixels to convert: it is a group"},
        {"convert " + q(doc) + " " + q(png) + " --layer Nobody", 1, "no layer named 'Nobody'"},
        {"convert " + q(doc) + " --layers", 2, "--layers writes a file a layer: it needs --out-dir"},
        {"convert " + q(doc) + " " + q(png) + " --with-mask", 2, "--with-mask applies to a layer"},
        {"layers --smallest " + q(doc), 2, "--smallest applies to convert, not layers"},
        {"layers --cmyk-profile none " + q(doc), 2, "--cmyk-profile applies to convert, info and thumbnail, not layers"},
        {"layers " + q(png + ".missing"), 1, "no such file"},
    };
    for (const Case &c : cases) {
        const tk::ToolRun r = psdtool(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << c.arguments << "\n" << r.output;
        // Exactly one newline in everything the run printed, so a message can't come with a usage
        // text or a second complaint.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

// The layer section cut short inside its last layer's channels: the
// listing keeps what precedes, that layer says why it cannot be read, and
// the merged image converts as ever.
TEST(PsdtoolLayers, ADamagedLayerSectionLeavesTheMergedImage) {
    tk::DocHeader h;
    h.width = 16, h.height = 12, h.channels = 3;
    h.layers = tk::layerSection({solid("Kept", 0, 0, 2, 2, 8, {1, 1, 1, 255}), solid("Cut", 0, 0, 12, 16, 8, {5, 5, 5, 255})}, 1, 8);
    // The layer info's length says 40 bytes fewer than it holds.
    const uint32_t info = (uint32_t{h.layers[0]} << 24) | (uint32_t{h.layers[1]} << 16) | (uint32_t{h.layers[2]} << 8) | h.layers[3];
    // h.layers starts at the layer info's length, so only this inner length is changed and the
    // section's own is left alone. That matters because the merged image comes after the section
    // and is found by the section's length.
    for (int i = 0; i < 4; ++i) h.layers[static_cast<size_t>(i)] = static_cast<uint8_t>((info - 40) >> (24 - 8 * i));
    std::vector<Bytes> planes(3, Bytes(16 * 12, 0x33));
    const std::string doc = oracle::scratchPath("damaged_layers.psd");
    oracle::writeFile(doc, tk::rawDocument(h, planes));

    const tk::ToolRun listed = psdtool("layers --json " + q(doc));
    EXPECT_NE(listed.output.find("\"name\":\"Kept\""), std::string::npos) << listed.output;
    const tk::ToolRun cut = psdtool("convert " + q(doc) + " " + q(oracle::scratchPath("cut.png")) + " --layer Cut");
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.output.find("its channels lie past the layer section's end"), std::string::npos) << cut.output;
    const std::string merged = oracle::scratchPath("damaged_merged.pam");
    const tk::ToolRun r = psdtool("convert " + q(doc) + " " + q(merged));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Three samples for each of 16 x 12 pixels, 576 bytes, all the value the planes were filled
    // with.
    EXPECT_EQ(readPam(merged).samples, Bytes(16 * 12 * 3, 0x33));
}

// A document of a red bottom layer and a half-transparent blue one on
// top, its merged image a grey that neither makes.
std::string twoLayerDocument(const std::string &name, bool realComposite) {
    tk::DocHeader h;
    h.width = 4, h.height = 2, h.channels = 3;
    // Resource 1057 carries the flag that says whether the merged image is a real one, and here it
    // says it isn't. Without the resource the merged image is taken as real.
    if (!realComposite) h.resources = tk::imageResource(1057, Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string path = oracle::scratchPath(name);
    // The 0x80 fills the merged image, so a grey pixel shows that it was used, and any other
    // colour that the layers were drawn.
    oracle::writeFile(path, tk::layeredDocument(h, {solid("Red", 0, 0, 2, 4, 8, {255, 0, 0, 255}),
                                                    solid("Blue", 0, 0, 2, 4, 8, {0, 0, 255, 128})},
                                                0x80));
    return path;
}

// The first pixel's samples of a PAM psdtool writes.
Bytes firstPixel(const std::string &arguments, const std::string &out, tk::ToolRun &run) {
    // The output path is added after the arguments, so these may end in options. The run is handed
    // back through the last parameter for checks on its exit code and output.
    run = psdtool(arguments + " " + q(out));
    const Pam pam = readPam(out);
    // Without a header the depth falls to 3, and with no samples the result is empty, so a run
    // that wrote nothing compares unequal instead of reading past the end.
    const size_t depth = pam.header.find("DEPTH 4") != std::string::npos ? 4 : 3;
    return pam.samples.size() < depth ? Bytes{} : Bytes(pam.samples.begin(), pam.samples.begin() + static_cast<long>(depth));
}

TEST(PsdtoolDrawing, APlaceholderIsDrawnFromTheLayersAndSaysSo) {
    const std::string doc = twoLayerDocument("placeholder.psd", false);
    tk::ToolRun r{};
    // Red under blue at 128: (127, 0, 128) where the layers are first
    // drawn with their colours stored as is.
    EXPECT_EQ(firstPixel("convert " + q(doc), oracle::scratchPath("placeholder.pam"), r), (Bytes{127, 0, 128, 255}))
        << r.output;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("saved without a composite image: drawn from its layers"), std::string::npos) << r.output;
    // The drawn picture has transparency that the stored merged image lacks, and info has to
    // describe what a conversion would give.
    const tk::ToolRun info = psdtool("info " + q(doc));
    EXPECT_NE(info.output.find("RGB with alpha"), std::string::npos) << info.output;
    // A batch counts what it drew apart from what it converted.
    const std::string real = twoLayerDocument("placeholder_beside.psd", true);
    const std::string dir = oracle::scratchPath("placeholder_batch");
    const tk::ToolRun batch = psdtool("convert " + q(doc) + " " + q(real) + " --out-dir " + q(dir));
    EXPECT_EQ(batch.exitCode, 0) << batch.output;
    EXPECT_NE(batch.output.find("converted 2 of 2 files, 1 of them drawn from their layers, 0 failed"), std::string::npos)
        << batch.output;
}

TEST(PsdtoolDrawing, AnyDocumentIsDrawnFromItsLayersWhereAskedWithLayersHiddenOrShown) {
    const std::string doc = twoLayerDocument("real.psd", true);
    const std::string out = oracle::scratchPath("drawn.pam");
    tk::ToolRun r{};
    // Three samples, as the merged image has no alpha. The drawn results below have four.
    EXPECT_EQ(firstPixel("convert " + q(doc), out, r), (Bytes{0x80, 0x80, 0x80})) << "the merged image by default";
    EXPECT_EQ(firstPixel("convert " + q(doc) + " --from-layers", out, r), (Bytes{127, 0, 128, 255})) << r.output;
    EXPECT_EQ(firstPixel("convert " + q(doc) + " --hide Blue", out, r), (Bytes{255, 0, 0, 255})) << r.output;
    // The option can be repeated and takes an index as well as a name. With every layer hidden the
    // picture is fully transparent, written as white with alpha 0.
    EXPECT_EQ(firstPixel("convert " + q(doc) + " --hide 0 --hide 1", out, r), (Bytes{255, 255, 255, 0})) << r.output;
    const std::string ppm = oracle::scratchPath("drawn.ppm");
    r = psdtool("convert " + q(doc) + " " + q(ppm) + " --hide Red");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Bytes picture = oracle::readFile(ppm);
    // Blue at 128 over white, as an output without alpha shows it.
    const std::string text(picture.begin(), picture.end());
    // The maximum value, 255, and its newline end a PPM header, so the samples start four bytes
    // after the match.
    const size_t pixels = text.find("255\n") + 4;
    ASSERT_LT(pixels + 3, picture.size());
    // Red and green are 0 x 128 / 255 + 255 x 127 / 255, which is 127, and blue is 255 from both
    // the layer and the white.
    EXPECT_EQ(Bytes(picture.begin() + static_cast<long>(pixels), picture.begin() + static_cast<long>(pixels + 3)),
              (Bytes{127, 127, 255}));
    r = psdtool("convert " + q(doc) + " " + q(out) + " --hide Nobody");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("no layer named 'Nobody'"), std::string::npos) << r.output;
    // One option draws the whole document and the other picks a single layer, so together they are
    // refused as a usage error, with exit code 2 instead of 1.
    r = psdtool("convert " + q(doc) + " " + q(out) + " --from-layers --layer 0");
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
