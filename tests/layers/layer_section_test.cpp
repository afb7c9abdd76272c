// The layer section as the host library reads it, on documents built byte
// by byte: records and what they say, groups, every compression at every
// depth, and damage that costs no more than its bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/document/front_matter.h"
#include "host/layers/layer_channels.h"
#include "host/layers/layer_section.h"
#include "tests/support/layer_builder.h"

namespace {

using namespace psdhost;
using tk::Bytes;
using tk::ChannelCompression;
using tk::TestLayer;

std::string written(const Bytes &bytes, const std::string &name) { return tk::writtenForTest(bytes, name); }

// Reads the front matter first because the section reader needs its header. The check is an EXPECT
// since a gtest ASSERT can't be used in a function that returns a value, so a bad document still
// goes on to the section reader.
LayerSection sectionOf(const std::string &path) {
    const FrontMatter front = readFrontMatter(path, Reach::Description);
    EXPECT_TRUE(front.complete) << front.why;
    return readLayerSection(path, front.header);
}

// Samples that differ from pixel to pixel and channel to channel, so that
// a row or channel read in the wrong place shows.
Bytes samplesOf(int64_t width, int64_t height, int16_t depth, int seed) {
    Bytes out;
    const int bytes = depth / 8;
    for (int64_t i = 0; i < width * height; ++i) {
        // The multiplier is odd, so the low bytes of an 8-bit plane repeat only after 256 pixels.
        // With seed 0, pixel 0 is 0 and pixel 1 is 177 (0xB1). With seed 1, pixel 0 is 55 (0x37).
        const auto v = static_cast<uint32_t>(i * 2654435761u + static_cast<uint32_t>(seed) * 40503u);
        if (depth == 32) {
            // The remainder runs from 0 to 999, so the float covers 0.0 to 1.0 with both ends
            // included.
            const float f = static_cast<float>(v % 1000) / 999.0f;
            uint32_t bits = 0;
            std::memcpy(&bits, &f, 4);
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(bits >> (24 - 8 * b)));
        } else {
            // Most significant byte first, the order the format stores. At 16 bits the shifts are
            // 8 then 0, at 8 bits just 0.
            for (int b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * (bytes - 1 - b))));
        }
    }
    return out;
}

// Channels are pushed in the order -1 (transparency), 0, 1, 2, so a channel's place in the vector
// is its id plus one. The tests below index by that. Each channel gets its own seed, seed + c, so
// swapped channels don't compare equal.
TestLayer pixelLayer(const std::string &name, int32_t top, int32_t left, int32_t bottom, int32_t right, int16_t depth,
                     int colours, int seed) {
    TestLayer l;
    l.top = top, l.left = left, l.bottom = bottom, l.right = right;
    l.name = name;
    for (int c = -1; c < colours; ++c)
        l.channels.push_back({static_cast<int16_t>(c), samplesOf(right - left, bottom - top, depth, seed + c)});
    return l;
}

// Type 3 is the divider that marks the bottom of a group and type 1 the group itself. Records run
// from the bottom layer up, so the divider goes in before the group's contents and the group
// record after them.
TestLayer folder(const std::string &name, int type) { return tk::sectionRecord(name, type); }

tk::DocHeader rgb(int16_t depth, int16_t version = 1) {
    tk::DocHeader h;
    h.width = 40, h.height = 30, h.depth = depth, h.version = version, h.channels = 3;
    return h;
}

TEST(LayerSection, RecordsSayWhatAPanelShowsWithGroupsNamesAndMasks) {
    TestLayer background = pixelLayer("Background", 0, 0, 30, 40, 8, 3, 1);
    TestLayer divider = folder("</Layer group>", 3);
    TestLayer inside = pixelLayer("Shadow", 5, 6, 15, 26, 8, 3, 2);
    // The last character lies outside the Basic Multilingual Plane, so it takes a surrogate pair
    // in the UTF-16 the format stores. The record also carries the plain name "Shadow", and the
    // reader has to prefer this one.
    inside.unicodeName = "Ombre \xC3\xA9t\xC3\xA9 \xE5\x9B\xBE\xE5\xB1\x82 \xF0\x9F\x98\x80";
    inside.opacity = 128, inside.fillOpacity = 64, inside.clipping = true, inside.flags = 2;
    // Five bytes take in the terminating zero, so the four-character key, trailing space included,
    // can be read back as a C string.
    std::memcpy(inside.blendMode, "mul ", 5);
    inside.mask = true, inside.maskTop = 4, inside.maskLeft = 5, inside.maskBottom = 8, inside.maskRight = 9,
    inside.maskDefault = 255;
    // The mask's bounds are 4 rows by 4 columns, hence 16 samples. Channel -2 is appended after
    // the colours, which leaves the id-plus-one order of the others intact.
    inside.channels.push_back({-2, Bytes(16, 0x40)});
    TestLayer group = folder("Group", 1);
    TestLayer fill = pixelLayer("Colour", 0, 0, 30, 40, 8, 3, 3);
    fill.extraKeys = {"SoCo"};
    TestLayer text = pixelLayer("Title", 1, 2, 3, 4, 8, 3, 4);
    text.extraKeys = {"TySh"};
    // Listed from the bottom up, so the record indices used below are 0 Background, 1 the divider,
    // 2 Shadow, 3 Group, 4 Colour and 5 Title.
    const LayerSection s = sectionOf(written(tk::layeredDocument(rgb(8), {background, divider, inside, group, fill, text}), "panel.psd"));
    ASSERT_EQ(s.problem, "");
    ASSERT_EQ(s.records.size(), 6u);
    const Layer &shadow = s.records[2];
    EXPECT_EQ(shadow.name, inside.unicodeName);
    EXPECT_EQ(std::string(shadow.blendMode), "mul ");
    EXPECT_EQ(shadow.opacity, 128);
    EXPECT_EQ(shadow.fillOpacity, 64);
    EXPECT_TRUE(shadow.clipping);
    EXPECT_FALSE(shadow.visible());
    // A parent is the index of the group's record, which comes after its contents in the section.
    // -1 means the layer sits at the top level.
    EXPECT_EQ(shadow.parent, 3);
    EXPECT_TRUE(shadow.userMask.present);
    EXPECT_EQ(shadow.userMask.bounds.bottom, 8);
    EXPECT_EQ(shadow.userMask.defaultColour, 255);
    EXPECT_EQ(shadow.bounds.width(), 20);
    const Layer &g = s.records[3];
    EXPECT_EQ(g.kind, LayerKind::Group);
    EXPECT_EQ(std::string(g.blendMode), "pass");
    EXPECT_EQ(g.parent, -1);
    EXPECT_EQ(s.records[4].kind, LayerKind::Fill);
    EXPECT_EQ(s.records[5].kind, LayerKind::Type);
    EXPECT_EQ(s.records[0].kind, LayerKind::Pixel);

    // The panel runs from the top layer down, the reverse of the records. The divider drops out,
    // and Shadow is one level deep because its parent is the group.
    const std::vector<ListedLayer> panel = panelOrder(s);
    std::vector<std::pair<std::string, int>> shown;
    for (const ListedLayer &l : panel) shown.emplace_back(l.layer->name, l.depth);
    const std::vector<std::pair<std::string, int>> expected = {
        {"Title", 0}, {"Colour", 0}, {"Group", 0}, {inside.unicodeName, 1}, {"Background", 0}};
    EXPECT_EQ(shown, expected);

    std::string why;
    // The result points into the section's own records, so the section has to outlive it.
    EXPECT_EQ(findLayer(s, "Colour", why), &s.records[4]);
    EXPECT_EQ(findLayer(s, "1", why), nullptr) << "a divider is no layer to name";
    EXPECT_EQ(findLayer(s, "Nothing", why), nullptr);
    EXPECT_NE(why.find("no layer named"), std::string::npos);
}

TEST(LayerSection, ANameTwoLayersShareIsRefusedForItsIndex) {
    const LayerSection s = sectionOf(written(
        tk::layeredDocument(rgb(8), {pixelLayer("Same", 0, 0, 2, 2, 8, 3, 1), pixelLayer("Same", 0, 0, 2, 2, 8, 3, 2)}),
        "same.psd"));
    std::string why;
    EXPECT_EQ(findLayer(s, "Same", why), nullptr);
    EXPECT_NE(why.find("more than one"), std::string::npos);
    // Text that matches no name is taken as a record index, counted from the bottom, which still
    // tells the two layers apart.
    EXPECT_EQ(findLayer(s, "1", why), &s.records[1]);
}

struct PixelCase {
    int16_t depth;
    ChannelCompression compression;
    int16_t version;
    bool inBlock;
};

// An empty fixture that only hands each test its PixelCase.
class LayerPixels : public ::testing::TestWithParam<PixelCase> {};

// Every channel's rows, read as a conversion reads them, are the samples
// stored: every compression, depth and version, the 16- and 32-bit
// documents' layers also in their own block.
TEST_P(LayerPixels, EveryChannelRowIsTheSamplesStored) {
    const PixelCase p = GetParam();
    TestLayer a = pixelLayer("A", 3, -4, 23, 33, p.depth, 3, 7);  // reaching past the canvas on the left
    TestLayer b = pixelLayer("B", 0, 0, 9, 300, p.depth, 3, 9);   // rows long enough for several packets
    a.compression = b.compression = p.compression;
    // The file name spells out the whole case, so no two cases write over each other's document.
    const std::string path = written(tk::layeredDocument(rgb(p.depth, p.version), {a, b}, 0x80, p.inBlock),
                                     "pixels_" + std::to_string(p.depth) + "_" + std::to_string(int(p.compression)) +
                                         "_" + std::to_string(p.version) + (p.inBlock ? "_block" : "") + ".psd");
    const FrontMatter front = readFrontMatter(path, Reach::Description);
    const LayerSection s = readLayerSection(path, front.header);
    ASSERT_EQ(s.problem, "");
    ASSERT_EQ(s.records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const TestLayer &built = i == 0 ? a : b;
        const Layer &layer = s.records[i];
        LayerChannelRows rows(path, front.header, layer, 3, false);
        ASSERT_TRUE(rows.opened());
        // Four channels are asked for: the three colours and the transparency. The tests here
        // locate the channels before they read a row.
        ASSERT_TRUE(rows.locate(4)) << rows.problem();
        const auto rowBytes = static_cast<size_t>(layer.bounds.width() * (p.depth / 8));
        std::vector<uint8_t> row(rowBytes);
        for (int32_t y = 0; y < layer.bounds.height(); ++y) {
            // The channels take turns on each row, as a conversion needs them, so the reader has
            // to keep a separate position in each channel's data. B's 300-byte rows at 8 bits need
            // at least three packets, since one PackBits packet covers at most 128 bytes.
            for (int32_t c = 0; c < 4; ++c) {
                ASSERT_TRUE(rows.readChannelRow(c, y, row.data())) << rows.problem();
                // The reader numbers the colours 0 to 2 and puts transparency last, while the
                // builder puts it first. So 3 becomes id -1 and slot 0, and 0 becomes id 0 and
                // slot 1.
                const int16_t id = static_cast<int16_t>(c == 3 ? -1 : c);
                const Bytes &stored = built.channels[static_cast<size_t>(id + 1)].samples;
                ASSERT_EQ(0, std::memcmp(row.data(), stored.data() + y * rowBytes, rowBytes))
                    << "layer " << i << " channel " << id << " row " << y;
            }
        }
    }
}

// A chosen set, not every combination. PackBits runs again at version 2 because the large document
// format stores each packed row's length in four bytes instead of two.
INSTANTIATE_TEST_SUITE_P(Compressions, LayerPixels,
                         ::testing::Values(PixelCase{8, ChannelCompression::Raw, 1, false},
                                           PixelCase{8, ChannelCompression::PackBits, 1, false},
                                           PixelCase{8, ChannelCompression::Zip, 1, false},
                                           PixelCase{8, ChannelCompression::ZipPredicted, 1, false},
                                           PixelCase{8, ChannelCompression::PackBits, 2, false},
                                           PixelCase{16, ChannelCompression::PackBits, 1, true},
                                           PixelCase{16, ChannelCompression::ZipPredicted, 1, true},
                                           PixelCase{16, ChannelCompression::ZipPredicted, 2, true},
                                           PixelCase{32, ChannelCompression::Zip, 1, true},
                                           PixelCase{32, ChannelCompression::ZipPredicted, 1, true},
                                           PixelCase{32, ChannelCompression::PackBits, 2, false}));

// Damage of the section costs the layers at and past it, never more, and
// says where: a count larger than the records, channels past the end, and
// packed rows that claim more than their channel holds.
TEST(LayerSection, DamageCostsTheLayersItReachesAndSaysWhere) {
    const Bytes whole = tk::layeredDocument(
        rgb(8), {pixelLayer("A", 0, 0, 4, 4, 8, 3, 1), pixelLayer("B", 0, 0, 4, 4, 8, 3, 2)});
    // The records' count, just after the layer info's length.
    const tk::DocHeader h = rgb(8);
    // With no layers set, the front part ends with the section's four-byte length and two bytes
    // after it. Taking off those two gives the section's first byte, and four more step over the
    // layer info's length.
    const size_t countAt = tk::frontPart(h).size() - 2 + 4;
    Bytes moreRecords = whole;
    // The count is a big-endian 16-bit number and this is its low byte. Only two records follow,
    // so reading has to stop at index 2 and keep what it already has.
    moreRecords[countAt + 1] = 9;
    LayerSection s = sectionOf(written(moreRecords, "count.psd"));
    EXPECT_EQ(s.records.size(), 2u) << "the two real records are kept";
    EXPECT_NE(s.problem.find("layer record 2 is damaged"), std::string::npos) << s.problem;

    // The section cut short: B's channels run past its end.
    Bytes cut = whole;
    const uint32_t layersLength = (uint32_t{cut[countAt - 8]} << 24) | (uint32_t{cut[countAt - 7]} << 16) |
                                  (uint32_t{cut[countAt - 6]} << 8) | cut[countAt - 5];
    const uint32_t shorter = layersLength - 20;
    for (int i = 0; i < 4; ++i) cut[countAt - 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(shorter >> (24 - 8 * i));
    // The layer info's length doesn't count its own four bytes, so it is the section's length less
    // 4. Both lengths shrink together, while the file keeps its size: B's last bytes are still
    // there but now lie outside the section.
    for (int i = 0; i < 4; ++i) cut[countAt - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>((shorter - 4) >> (24 - 8 * i));
    s = sectionOf(written(cut, "cut.psd"));
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_TRUE(s.records[0].channelsInSection);
    EXPECT_FALSE(s.records[1].channelsInSection);

    // A packed row that claims more bytes than its channel has.
    TestLayer a = pixelLayer("A", 0, 0, 4, 4, 8, 3, 1);
    Bytes lying = tk::layeredDocument(rgb(8), {a});
    const std::string path = written(lying, "lying.psd");
    const FrontMatter front = readFrontMatter(path, Reach::Description);
    s = readLayerSection(path, front.header);
    ASSERT_EQ(s.records.size(), 1u);
    // Slot 1 is channel 0, as slot 0 is the transparency. The 2 steps over the channel's
    // compression code to the table of packed row lengths.
    const int64_t table = s.records[0].channels[1].start + 2;  // channel 0's first entry
    // This is the high byte of a 16-bit length, so the first row now claims at least 0x7F00, or
    // 32512, bytes. The file is written again under the same name after the section was read, so
    // the damage is first met by the row reader.
    lying[static_cast<size_t>(table)] = 0x7F;
    written(lying, "lying.psd");
    LayerChannelRows rows(path, front.header, s.records[0], 3, false);
    ASSERT_TRUE(rows.locate(4));
    std::vector<uint8_t> row(4);
    EXPECT_FALSE(rows.readChannelRow(0, 0, row.data()));
    EXPECT_NE(rows.problem().find("channel 0 is damaged at row 0"), std::string::npos) << rows.problem();
}

// The user mask scales the transparency inside its bounds, and its default
// colour does outside them.
TEST(LayerPixels, TheUserMaskScalesTransparencyWhereAsked) {
    TestLayer l = pixelLayer("Masked", 0, 0, 2, 4, 8, 3, 1);
    l.channels[0].samples = Bytes(8, 200);  // transparency
    l.mask = true, l.maskTop = 0, l.maskLeft = 2, l.maskBottom = 2, l.maskRight = 4, l.maskDefault = 255;
    l.channels.push_back({-2, Bytes{0, 128, 255, 64}});
    const std::string path = written(tk::layeredDocument(rgb(8), {l}), "mask.psd");
    const FrontMatter front = readFrontMatter(path, Reach::Description);
    const LayerSection s = readLayerSection(path, front.header);
    for (const bool withMask : {false, true}) {
        LayerChannelRows rows(path, front.header, s.records[0], 3, withMask);
        ASSERT_TRUE(rows.locate(4)) << rows.problem();
        std::vector<std::vector<uint8_t>> alpha;
        std::vector<uint8_t> row(4);
        for (int32_t y = 0; y < 2; ++y) {
            // All four channels are read into the same buffer, and the last is the transparency,
            // so that is what the buffer holds when it is kept.
            for (int32_t c = 0; c < 4; ++c) ASSERT_TRUE(rows.readChannelRow(c, y, row.data()));
            alpha.push_back(row);
        }
        // Inside the mask, in columns 2 and 3, 200 x 0 / 255 is 0, 200 x 128 / 255 is 100, 200 x
        // 255 / 255 stays 200 and 200 x 64 / 255 is 50. Outside it the default of 255 leaves 200
        // as it was.
        const std::vector<std::vector<uint8_t>> expected =
            withMask ? std::vector<std::vector<uint8_t>>{{200, 200, 0, 100}, {200, 200, 200, 50}}
                     : std::vector<std::vector<uint8_t>>{{200, 200, 200, 200}, {200, 200, 200, 200}};
        EXPECT_EQ(alpha, expected) << (withMask ? "with" : "without") << " the mask";
    }
}

}  // namespace
