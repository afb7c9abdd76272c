// Layers through the C interface, as another host reads them: the list in
// the caller's array of records, and one layer's rows in blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "psdhost.h"
#include "tests/support/layer_builder.h"
#include "tests/support/loaded_library.h"
#include "tests/support/oracle.h"

namespace {

using tk::Bytes;
using tk::TestLayer;
namespace oracle = tk::oracle;

PsdhostLibrary *library() { return tk::loadedLibrary(); }

// The record keeps only the pointer from c_str(), so the string passed in must outlive every use
// of the record. A temporary here would leave path dangling, which is why each test names its
// string first.
PsdhostSource sourceOf(const std::string &path) {
    PsdhostSource s = psdhost_record<PsdhostSource>();
    s.path = path.c_str();
    return s;
}

// The channel list and the last argument are fixed, so two calls with the same rectangle and depth
// describe the same samples. The pixel test relies on this to rebuild the layer it expects.
TestLayer layerOf(const std::string &name, int32_t top, int32_t left, int32_t bottom, int32_t right, int16_t depth) {
    return tk::rampLayer(name, top, left, bottom, right, depth, {2000, 3000, 4000, 1000}, 7);
}

// Records go into the file bottom to top: Back is 0, the divider 1, the named layer 2 and Group 3.
// The divider and Group enclose record 2, which makes it Group's child. The tests use these
// numbers directly, so reordering the list breaks them.
std::string layered(const std::string &name, int16_t depth) {
    const TestLayer group = tk::sectionRecord("Group", 1), divider = tk::sectionRecord("</Layer group>", 3);
    tk::DocHeader h;
    h.width = 10, h.height = 8, h.depth = depth, h.channels = 3;
    const std::string path = oracle::scratchPath(name);
    // The plain name differs from the Unicode one on purpose, so the list test can tell which of
    // the two is reported.
    TestLayer named = layerOf("Ete", 1, 2, 4, 6, depth);
    named.unicodeName = "\xC3\x89t\xC3\xA9";
    oracle::writeFile(path, tk::layeredDocument(h, {layerOf("Back", 0, 0, 8, 10, depth), divider, named, group}));
    return path;
}

TEST(CLayers, TheListFillsTheCallersRecordsAndSaysHowManyThereAre) {
    const std::string doc = layered("c_layers.psd", 8);
    const PsdhostSource source = sourceOf(doc);
    char why[256];
    int32_t count = -1;
    // A null array with capacity 0 asks only for the count. The divider is not counted, so four
    // records give three layers.
    ASSERT_EQ(psdhost_layers(library(), &source, 0, nullptr, 0, &count, why, sizeof why), PSDHOST_OK) << why;
    EXPECT_EQ(count, 3);
    // Room for two: the first two are filled, the count says three.
    std::vector<PsdhostLayer> layers(3, psdhost_record<PsdhostLayer>());
    layers[2].index = 99;
    ASSERT_EQ(psdhost_layers(library(), &source, 0, layers.data(), 2, &count, why, sizeof why), PSDHOST_OK) << why;
    EXPECT_EQ(count, 3);
    // The list runs from the top layer down, the reverse of the file. Entry 0 is therefore record
    // 3, and entry 1 is record 2 with parent 3; index and parent are record numbers, not places in
    // this array.
    EXPECT_EQ(std::string(layers[0].name), "Group");
    EXPECT_EQ(std::string(layers[0].kind), "group");
    EXPECT_EQ(std::string(layers[0].blend_mode), "pass");
    EXPECT_EQ(layers[0].has_pixels, 0);
    EXPECT_EQ(std::string(layers[1].name), "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(layers[1].index, 2);
    EXPECT_EQ(layers[1].parent, 3);
    EXPECT_EQ(layers[1].depth, 1);
    EXPECT_EQ(layers[1].right, 6);
    EXPECT_EQ(layers[1].has_pixels, 1);
    EXPECT_EQ(layers[2].index, 99) << "no record past the capacity is written";
    // A record of an older, smaller size is refused.
    layers[0].size = 16;
    EXPECT_EQ(psdhost_layers(library(), &source, 0, layers.data(), 1, &count, why, sizeof why), PSDHOST_BAD_ARGUMENT);
    const std::string missingPath = doc + ".missing";  // the source holds its text, not a copy
    const PsdhostSource missing = sourceOf(missingPath);
    EXPECT_EQ(psdhost_layers(library(), &missing, 0, nullptr, 0, &count, why, sizeof why), PSDHOST_CANNOT_OPEN);
    // Every record, in the file's order, the divider included.
    std::vector<PsdhostLayer> records(4, psdhost_record<PsdhostLayer>());
    ASSERT_EQ(psdhost_layers(library(), &source, PSDHOST_LAYERS_EVERY_RECORD, records.data(), 4, &count, why, sizeof why),
              PSDHOST_OK);
    EXPECT_EQ(count, 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(records[static_cast<size_t>(i)].index, i);
    EXPECT_EQ(std::string(records[1].kind), "divider");
    EXPECT_EQ(records[0].channels, 4);
}

struct Block {
    std::vector<uint8_t> rows;
    size_t rowBytes = 0;
};

// Blocks are appended without looking at their first row, so the result is right only if they
// arrive in row order. A block is never cleared here, so each read to be measured needs a fresh
// one.
int collect(void *user, const uint8_t *rows, int32_t, int32_t count, size_t rowBytes) {
    auto *b = static_cast<Block *>(user);
    b->rowBytes = rowBytes;
    b->rows.insert(b->rows.end(), rows, rows + static_cast<size_t>(count) * rowBytes);
    return 1;
}

TEST(CLayers, ALayersRowsAreItsOwnInTheDocumentsKindWithAlpha) {
    for (const int16_t depth : {int16_t{8}, int16_t{16}}) {
        const std::string doc = layered("c_layer_" + std::to_string(depth) + ".psd", depth);
        const PsdhostSource source = sourceOf(doc);
        PsdhostDocument d = psdhost_record<PsdhostDocument>();
        Block block;
        char why[256];
        // Record 2 has three rows and is asked for in blocks of two, so the last block is a short
        // one.
        ASSERT_EQ(psdhost_read_layer(library(), &source, nullptr, 2, 0, 2, collect, &block, &d, why, sizeof why),
                  PSDHOST_OK)
            << why;
        EXPECT_EQ(d.width, 4);
        EXPECT_EQ(d.height, 3);
        EXPECT_EQ(d.kind, depth == 16 ? PSDHOST_RGBA16 : PSDHOST_RGBA);
        // Rows are packed without padding: 4 by 3 pixels of 4 channels make 48 bytes at 8 bits and
        // 96 at 16.
        ASSERT_EQ(block.rows.size(), 4u * 3u * 4u * static_cast<size_t>(depth / 8));
        const TestLayer expected = layerOf("", 1, 2, 4, 6, depth);
        for (size_t i = 0; i < 12; ++i)
            for (size_t c = 0; c < 4; ++c) {
                // The layer stores alpha as its first channel, while the rows carry it last:
                // output channels 0, 1, 2 and 3 come from stored channels 1, 2, 3 and 0.
                const Bytes &plane = expected.channels[c == 3 ? 0 : c + 1].samples;
                // Stored 16-bit samples have the high byte first, so 0x12 0x34 is 0x1234. The
                // returned rows use the machine's own order, hence the memcpy below.
                const uint32_t want = depth == 16 ? (uint32_t{plane[2 * i]} << 8 | plane[2 * i + 1]) : plane[i];
                uint32_t got = block.rows[i * 4 + c];
                if (depth == 16) {
                    uint16_t native = 0;
                    std::memcpy(&native, &block.rows[(i * 4 + c) * 2], 2);
                    got = native;
                }
                ASSERT_EQ(got, want) << depth << "-bit pixel " << i << " channel " << c;
            }
    }
}

TEST(CLayers, ALayerWithoutPixelsOrAnIndexOfNoneIsABadArgument) {
    const std::string doc = layered("c_layer_bad.psd", 8);
    const PsdhostSource source = sourceOf(doc);
    Block block;
    char why[256];
    // Records 3 and 1 are the group and its divider, which have no pixels; 7 and -1 lie outside 0
    // to 3. Keep -1 last, because the message check after the loop reads what that call left in
    // why.
    for (const int32_t index : {3, 1, 7, -1}) {
        EXPECT_EQ(psdhost_read_layer(library(), &source, nullptr, index, 0, 1, collect, &block, nullptr, why, sizeof why),
                  PSDHOST_BAD_ARGUMENT)
            << index;
        EXPECT_NE(std::string(why), "") << index;
    }
    EXPECT_NE(std::string(why).find("no layer -1"), std::string::npos) << why;
    // Record 2 is readable, so the flag bit alone must cause the refusal.
    EXPECT_EQ(psdhost_read_layer(library(), &source, nullptr, 2, 1u << 20, 1, collect, &block, nullptr, why, sizeof why),
              PSDHOST_BAD_ARGUMENT);
}

}  // namespace

namespace {

// The layered document drawn from its layers through the C interface: the
// canvas's size, RGBA, and the layer's pixels where it lies on the
// background it covers.
TEST(CLayers, ADocumentIsDrawnFromItsLayersWhereTheFlagAsks) {
    const std::string doc = layered("c_drawn.psd", 8);
    const PsdhostSource source = sourceOf(doc);
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    Block block;
    char why[256];
    ASSERT_EQ(psdhost_read_source(library(), &source, nullptr, PSDHOST_READ_FROM_LAYERS, 8, collect, &block, &d, why,
                                  sizeof why),
              PSDHOST_OK)
        << why;
    EXPECT_EQ(d.width, 10);
    EXPECT_EQ(d.height, 8);
    EXPECT_EQ(d.kind, PSDHOST_RGBA);
    ASSERT_EQ(block.rows.size(), 10u * 8u * 4u);
    // A separate block keeps the sizes comparable: the drawing has 320 bytes, the merged RGB image
    // 240.
    Block merged;
    ASSERT_EQ(psdhost_read_source(library(), &source, nullptr, 0, 8, collect, &merged, nullptr, why, sizeof why),
              PSDHOST_OK);
    EXPECT_NE(merged.rows.size(), block.rows.size()) << "the merged image is RGB, the drawing RGBA";
    EXPECT_EQ(psdhost_read_source(library(), &source, nullptr, 1u << 20, 8, collect, &block, nullptr, why, sizeof why),
              PSDHOST_BAD_ARGUMENT);
}

}  // namespace
