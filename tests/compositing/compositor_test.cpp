// The compositor on documents built byte by byte: each blend mode's
// formula against values worked out by hand, opacity, masks, clipping,
// groups, and the choices of layers hidden and shown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "host/compositing/blend_modes.h"
#include "host/compositing/compositor.h"
#include "host/compositing/gradient_map.h"
#include "host/document/front_matter.h"
#include "host/layers/layer_section.h"
#include "tests/support/descriptor_builder.h"
#include "tests/support/layer_builder.h"

namespace {

using namespace psdhost;
using tk::Bytes;
using tk::TestLayer;

struct ModeCase {
    const char *key;
    float backdrop, source, expected;
};

// By hand: b the backdrop, s the source.
TEST(BlendModes, EachSeparableModeIsItsFormula) {
    const std::vector<ModeCase> cases = {
        {"norm", 0.2f, 0.7f, 0.7f},   {"mul ", 0.5f, 0.5f, 0.25f},   {"scrn", 0.5f, 0.5f, 0.75f},
        {"dark", 0.3f, 0.6f, 0.3f},   {"lite", 0.3f, 0.6f, 0.6f},    {"over", 0.25f, 0.5f, 0.25f},
        {"over", 0.75f, 0.5f, 0.75f}, {"hLit", 0.25f, 0.75f, 0.625f}, {"div ", 0.25f, 0.5f, 0.5f},
        {"div ", 0.5f, 1.0f, 1.0f},   {"idiv", 0.75f, 0.5f, 0.5f},   {"idiv", 0.0f, 0.5f, 0.0f},
        {"lbrn", 0.6f, 0.6f, 0.2f},   {"lddg", 0.6f, 0.6f, 1.0f},    {"sLit", 0.25f, 0.75f, 0.375f},
        {"sLit", 0.5f, 0.25f, 0.375f}, {"vLit", 0.5f, 0.75f, 1.0f},  {"lLit", 0.5f, 0.75f, 1.0f},
        {"lLit", 0.5f, 0.25f, 0.0f},  {"pLit", 0.5f, 0.2f, 0.4f},    {"pLit", 0.5f, 0.9f, 0.8f},
        {"hMix", 0.6f, 0.5f, 1.0f},   {"hMix", 0.4f, 0.5f, 0.0f},    {"diff", 0.2f, 0.7f, 0.5f},
        // Black and white, as Photoshop draws them: the source decides
        // vivid light; hard mix needs a sum past 1 or a white backdrop.
        {"vLit", 0.0f, 1.0f, 1.0f},   {"vLit", 1.0f, 0.0f, 0.0f},    {"vLit", 0.5f, 0.25f, 0.0f},
        {"hMix", 0.0f, 1.0f, 0.0f},   {"hMix", 1.0f, 0.0f, 1.0f},
        {"smud", 0.5f, 0.5f, 0.5f},   {"fsub", 0.7f, 0.2f, 0.5f},    {"fdiv", 0.25f, 0.5f, 0.5f},
    };
    for (const ModeCase &c : cases) {
        BlendMode mode;
        ASSERT_TRUE(blendModeOf(c.key, mode)) << c.key;
        const float b[3] = {c.backdrop, c.backdrop, c.backdrop}, s[3] = {c.source, c.source, c.source};
        float out[3];
        blend(mode, b, s, 3, out);
        EXPECT_NEAR(out[0], c.expected, 1e-5f) << "'" << c.key << "' of " << c.backdrop << " and " << c.source;
    }
    BlendMode unknown;
    EXPECT_FALSE(blendModeOf("nope", unknown));
}

// The W3C's non-separable modes: luminosity gives the backdrop the
// source's lightness (0.3 R + 0.59 G + 0.11 B), colour the source's hue
// and saturation at the backdrop's lightness.
TEST(BlendModes, TheNonSeparableModesKeepLightnessOrColourAsTheySay) {
    const float backdrop[3] = {0.2f, 0.4f, 0.6f}, source[3] = {0.9f, 0.1f, 0.1f};
    const auto lum = [](const float *c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; };
    float out[3];
    BlendMode mode;
    ASSERT_TRUE(blendModeOf("lum ", mode));
    blend(mode, backdrop, source, 3, out);
    EXPECT_NEAR(lum(out), lum(source), 1e-5f);
    EXPECT_NEAR(out[2] - out[0], backdrop[2] - backdrop[0], 1e-5f) << "the backdrop's colour moved, not changed";
    ASSERT_TRUE(blendModeOf("colr", mode));
    blend(mode, backdrop, source, 3, out);
    EXPECT_NEAR(lum(out), lum(backdrop), 1e-4f);
    EXPECT_GT(out[0], out[1]);
    EXPECT_NEAR(out[1], out[2], 1e-5f);
    ASSERT_TRUE(blendModeOf("dkCl", mode));
    blend(mode, backdrop, source, 3, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(source, source + 3)) << "the darker one, whole";
}

// Rows as a drawing delivers them.
class Captured : public RowWriter {
public:
    bool begin(const RowFormat &f, std::string &) override {
        format = f;
        return true;
    }
    bool writeRow(const uint8_t *row, std::string &) override {
        rows.insert(rows.end(), row, row + format.rowBytes());
        return true;
    }
    bool finish(std::string &) override { return true; }
    RowFormat format;
    Bytes rows;
};

// One row of a colour, from column left to right.
TestLayer solid(const std::string &name, int32_t left, int32_t right, std::vector<uint16_t> rgba) {
    return tk::rampLayer(name, 0, left, 1, right, 8, rgba);
}

TestLayer folder(const std::string &name, int type, const char *blend = "pass") {
    return tk::sectionRecord(name, type, blend);
}

// The drawing of a 2 x 1 RGB document of these layers (or of another
// size), as RGBA samples, and what it says it does not draw.
Bytes drawn(const std::vector<TestLayer> &layers, const DrawChoices &choices = {},
            std::vector<std::string> *saidNotDrawn = nullptr, int32_t width = 2, int32_t height = 1) {
    tk::DocHeader h;
    h.width = width, h.height = height, h.channels = 3;
    static int n = 0;
    const std::string path = tk::writtenForTest(tk::layeredDocument(h, layers), "drawn_" + std::to_string(n++) + ".psd");
    const FrontMatter front = readFrontMatter(path, Reach::Description);
    const LayerSection section = readLayerSection(path, front.header);
    Captured out;
    std::vector<std::string> notes;
    std::string why;
    EXPECT_EQ(drawFromLayers(path, front.header, {}, section, choices, out, notes, why), 1) << why;
    EXPECT_EQ(out.format.kind, ImageKind::Rgba);
    if (saidNotDrawn != nullptr) *saidNotDrawn = notes;
    return out.rows;
}

// An effects block ('lfx2') of these effects, shown.
Bytes effectsBlock(const std::vector<tk::DescriptorItem> &effects) {
    std::vector<tk::DescriptorItem> items{tk::boolItem("masterFXSwitch", true)};
    items.insert(items.end(), effects.begin(), effects.end());
    Bytes block;
    tk::appendBe32(block, 0);
    tk::appendBe32(block, 16);
    const Bytes d = tk::descriptor("null", items);
    block.insert(block.end(), d.begin(), d.end());
    return block;
}

// A colour overlay of red at an opacity, enabled or not.
tk::DescriptorItem redOverlay(double opacity, bool enabled = true) {
    return tk::objectItem("SoFi", "SoFi",
                          {tk::boolItem("enab", enabled), tk::enumItem("Md  ", "BlnM", "Nrml"),
                           tk::objectItem("Clr ", "RGBC",
                                          {tk::doubleItem("Rd  ", 255), tk::doubleItem("Grn ", 0), tk::doubleItem("Bl  ", 0)}),
                           tk::unitItem("Opct", "#Prc", opacity)});
}

TEST(Compositor, OpacityAndModesMeetTheLayerBelow) {
    TestLayer half = solid("Half", 0, 2, {0, 0, 255, 255});
    half.opacity = 128;
    EXPECT_EQ(drawn({solid("Red", 0, 2, {255, 0, 0, 255}), half}), (Bytes{127, 0, 128, 255, 127, 0, 128, 255}));
    TestLayer multiply = solid("Multiply", 0, 1, {128, 255, 255, 255});
    std::memcpy(multiply.blendMode, "mul ", 5);
    // 200 x 128 / 255 = 100.4; the second pixel has no multiply above it.
    EXPECT_EQ(drawn({solid("Grey", 0, 2, {200, 200, 200, 255}), multiply}), (Bytes{100, 200, 200, 255, 200, 200, 200, 255}));
    // Over nothing: the layer's own transparency, matted over white as stored.
    EXPECT_EQ(drawn({solid("Alone", 0, 1, {0, 0, 0, 51})}), (Bytes{204, 204, 204, 51, 255, 255, 255, 0}));
}

TEST(Compositor, AClippedLayerShowsOnlyWhereItsBaseDoes) {
    TestLayer clipped = solid("Green", 0, 2, {0, 255, 0, 255});
    clipped.clipping = true;
    EXPECT_EQ(drawn({solid("White", 0, 2, {255, 255, 255, 255}), solid("Base", 0, 1, {255, 0, 0, 255}), clipped}),
              (Bytes{0, 255, 0, 255, 255, 255, 255, 255}));
}

// An isolated group in multiply meets what lies below as one layer; a
// pass-through group's layers meet it each on its own.
TEST(Compositor, GroupsArePassThroughOrIsolated) {
    TestLayer dark = solid("Dark", 0, 2, {128, 128, 128, 255});
    TestLayer screen = solid("Screen", 0, 2, {128, 128, 128, 255});
    std::memcpy(screen.blendMode, "scrn", 5);
    const TestLayer base = solid("Base", 0, 2, {200, 200, 200, 255});
    // Isolated, multiply: the group's own content (128 screened over 128,
    // 192) multiplies 200: 150.
    EXPECT_EQ(drawn({base, folder("</Layer group>", 3), dark, screen, folder("Group", 1, "mul ")})[0], 150);
    // Pass-through: 128 replaces 200, then 128 screened over 128 is 192.
    EXPECT_EQ(drawn({base, folder("</Layer group>", 3), dark, screen, folder("Group", 1, "pass")})[0], 192);
}

// A pass-through group as a clipping base: its layers meet what lies below
// it (128 screened over 200 is 228), and the clipped layer shows only where
// they are (blue at 128 / 255 over 228; the second pixel keeps the 200).
TEST(Compositor, APassThroughGroupAsAClippingBaseMeetsWhatLiesBelow) {
    TestLayer screen = solid("Screen", 0, 1, {128, 128, 128, 255});
    std::memcpy(screen.blendMode, "scrn", 5);
    TestLayer blue = solid("Blue", 0, 2, {0, 0, 255, 255});
    blue.opacity = 128;
    blue.clipping = true;
    EXPECT_EQ(drawn({solid("Base", 0, 2, {200, 200, 200, 255}), folder("</Layer group>", 3), screen,
                     folder("Group", 1, "pass"), blue}),
              (Bytes{113, 113, 241, 255, 200, 200, 200, 255}));
}

// An adjustment as a clipping base adjusts what lies below it (100 inverted
// is 155), and the layer clipped to it lies on that (blue at 128 / 255).
TEST(Compositor, AnAdjustmentAsAClippingBaseAdjustsAndHoldsItsClippedLayers) {
    TestLayer invert;
    invert.name = "Invert";
    invert.extraBlocks = {{"nvrt", {}}};
    TestLayer blue = solid("Blue", 0, 1, {0, 0, 255, 255});
    blue.opacity = 128;
    blue.clipping = true;
    EXPECT_EQ(drawn({solid("Base", 0, 2, {100, 100, 100, 255}), invert, blue}), (Bytes{77, 77, 205, 255, 155, 155, 155, 255}));
}

// Below full fill a pass-through group is drawn as a normal one: an invert
// inside it reaches its own layer, not what lies below the group.
TEST(Compositor, APassThroughGroupBelowFullFillKeepsItsAdjustmentsToItself) {
    const TestLayer base = solid("Base", 0, 2, {100, 100, 100, 255});
    TestLayer invert;
    invert.name = "Invert";
    invert.extraBlocks = {{"nvrt", {}}};
    const auto withFill = [&](uint8_t fill) {
        TestLayer group = folder("Group", 1, "pass");
        group.fillOpacity = fill;
        const Bytes rgba = drawn({base, folder("</Layer group>", 3), solid("Left", 0, 1, {200, 200, 200, 255}), invert, group});
        return std::vector<int>{rgba[0], rgba[4]};
    };
    EXPECT_EQ(withFill(255), (std::vector<int>{55, 155}));
    // 55 over 100 at 128 / 255; the second pixel, outside the group's layer, stays.
    EXPECT_EQ(withFill(128), (std::vector<int>{77, 100}));
}

TEST(Compositor, HiddenLayersAndTheChoicesOfLayersShown) {
    TestLayer hidden = solid("Hidden", 0, 2, {0, 0, 255, 255});
    hidden.flags = 2;
    const std::vector<TestLayer> layers = {solid("Red", 0, 2, {255, 0, 0, 255}), hidden};
    EXPECT_EQ(drawn(layers)[2], 0) << "a hidden layer is not drawn";
    DrawChoices shown;
    shown.shown.insert(1);
    EXPECT_EQ(drawn(layers, shown)[2], 255);
    DrawChoices hiddenToo;
    hiddenToo.hidden.insert(0);
    EXPECT_EQ(drawn(layers, hiddenToo)[3], 0) << "nothing is left to draw";
}

// A shape whose stored pixels hold its vector mask's anti-aliased edge
// (column 1 half covered), with the user mask the application rendered
// from that vector mask: the edge is drawn once, half over the white below,
// not a quarter. A mask so flagged on a layer without a vector mask still
// hides what it covers.
TEST(Compositor, AUserMaskRenderedFromTheVectorMaskIsNotAppliedAgain) {
    TestLayer shape;
    shape.name = "Shape", shape.bottom = 1, shape.right = 2;
    shape.flags = 0x18;  // pixel data irrelevant to its appearance: a shape's
    shape.channels = {{0, Bytes{0, 0}}, {1, Bytes{0, 0}}, {2, Bytes{255, 255}}, {-1, Bytes{255, 128}},
                      {-2, Bytes{255, 128}}};
    shape.mask = true, shape.maskBottom = 1, shape.maskRight = 2, shape.maskFlags = 8;
    shape.extraBlocks = {{"vmsk", tk::vectorMaskBlock({{0, 0}, {0.75, 0}, {0.75, 1}, {0, 1}})}};
    const TestLayer white = solid("White", 0, 2, {255, 255, 255, 255});
    EXPECT_EQ(drawn({white, shape}), (Bytes{0, 0, 255, 255, 127, 127, 255, 255}));
    TestLayer pixels = solid("Masked", 0, 2, {0, 0, 255, 255});
    pixels.mask = true, pixels.maskBottom = 1, pixels.maskRight = 2, pixels.maskFlags = 8;
    pixels.channels.push_back({-2, Bytes{255, 0}});
    EXPECT_EQ(drawn({white, pixels}), (Bytes{0, 0, 255, 255, 255, 255, 255, 255}));
}

// A vector mask over column 0 at a density of 128 hides only about half of
// column 1; the user mask the application rendered from it, whose
// parameters are the vector mask's alone, is not drawn on top: it would
// hide column 1 whole.
TEST(Compositor, AVectorMaskHidesItsDensitysShare) {
    TestLayer masked = solid("Masked", 0, 2, {0, 0, 255, 255});
    masked.mask = true, masked.maskBottom = 1, masked.maskRight = 2, masked.maskFlags = 0x18;
    masked.maskParameters = {4, 128};  // the vector mask's density alone
    masked.channels.push_back({-2, Bytes{255, 0}});
    masked.extraBlocks = {{"vmsk", tk::vectorMaskBlock({{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}})}};
    EXPECT_EQ(drawn({solid("White", 0, 2, {255, 255, 255, 255}), masked}), (Bytes{0, 0, 255, 255, 128, 128, 255, 255}));
}

// Where the user mask's channel is the vector mask rendered and a real
// mask is recorded beside it, the real mask is the user's own: here it
// hides column 0, and the vector mask column 1, so nothing of the layer
// is left. Drawn as the user mask alone, column 0 would show.
TEST(Compositor, TheRealMaskIsTheUsersOwnBesideARenderedOne) {
    TestLayer masked = solid("Masked", 0, 2, {0, 0, 255, 255});
    masked.mask = true, masked.maskBottom = 1, masked.maskRight = 2, masked.maskFlags = 8;
    masked.channels.push_back({-2, Bytes{255, 0}});
    masked.realMask = true, masked.realBottom = 1, masked.realRight = 2, masked.realDefault = 255;
    masked.channels.push_back({-3, Bytes{0, 255}});
    masked.extraBlocks = {{"vmsk", tk::vectorMaskBlock({{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}})}};
    EXPECT_EQ(drawn({solid("White", 0, 2, {255, 255, 255, 255}), masked}),
              (Bytes{255, 255, 255, 255, 255, 255, 255, 255}));
}

// A colour overlay lies on the layer's own colours within its shape, and
// the layer's fill opacity does not dim it: over white, a blue layer of
// fill 0 under a full red overlay is red, and at half the overlay, half
// red; a disabled overlay leaves the blue; an effect not drawn is named.
TEST(Compositor, AColourOverlayLiesOnTheLayersOwnColours) {
    const TestLayer white = solid("White", 0, 2, {255, 255, 255, 255});
    const auto blueWith = [](std::vector<tk::DescriptorItem> effects, uint8_t fill) {
        TestLayer blue = solid("Blue", 0, 1, {0, 0, 255, 255});
        blue.fillOpacity = fill;
        blue.extraBlocks = {{"lfx2", effectsBlock(effects)}};
        return blue;
    };
    std::vector<std::string> notes;
    EXPECT_EQ(drawn({white, blueWith({redOverlay(100)}, 0)}, {}, &notes), (Bytes{255, 0, 0, 255, 255, 255, 255, 255}));
    EXPECT_TRUE(notes.empty());
    const Bytes half = drawn({white, blueWith({redOverlay(50)}, 0)});
    EXPECT_EQ(half[0], 255);
    EXPECT_NEAR(half[1], 128, 1);
    EXPECT_EQ(drawn({white, blueWith({redOverlay(100, false)}, 255)}), (Bytes{0, 0, 255, 255, 255, 255, 255, 255}));
    drawn({white, blueWith({tk::objectItem("DrSh", "DrSh", {tk::boolItem("enab", true)})}, 255)}, {}, &notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("layer effects but colour overlays"), std::string::npos) << notes[0];
}

// Knockout, an artboard's background and a mask's feather are not drawn,
// and said not to be; a knockout that is off says nothing.
TEST(Compositor, AKnockoutAnArtboardsBackgroundAndAFeatherAreSaidNotDrawn) {
    const TestLayer white = solid("White", 0, 2, {255, 255, 255, 255});
    TestLayer off = solid("Off", 0, 1, {0, 0, 255, 255}), on = off;
    off.extraBlocks = {{"knko", {0, 0, 0, 0}}};
    on.extraBlocks = {{"knko", {1, 0, 0, 0}}};
    std::vector<std::string> notes;
    drawn({white, off}, {}, &notes);
    EXPECT_TRUE(notes.empty());
    drawn({white, on}, {}, &notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("without knockout (1 layer)"), std::string::npos) << notes[0];
    TestLayer artboard = folder("Artboard", 1);
    artboard.extraBlocks = {{"artb", Bytes(16, 0)}};
    drawn({white, folder("</Layer group>", 3), solid("Inside", 0, 1, {0, 0, 255, 255}), artboard}, {}, &notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("without artboards' backgrounds (1 layer)"), std::string::npos) << notes[0];
    // A user mask's parameters: its feather alone (bit 2), 6 as an 8-byte float.
    TestLayer feathered = solid("Feathered", 0, 2, {0, 0, 255, 255});
    feathered.mask = true, feathered.maskBottom = 1, feathered.maskRight = 2, feathered.maskFlags = 0x10;
    feathered.channels.push_back({-2, Bytes{255, 255}});
    feathered.maskParameters = {0x02, 0x40, 0x18, 0, 0, 0, 0, 0, 0};
    drawn({white, feathered}, {}, &notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("without masks' feathers (1 layer)"), std::string::npos) << notes[0];
}

// A block of a version, then a descriptor of these items.
Bytes versionedDescriptor(uint32_t version, const std::string &classId, const std::vector<tk::DescriptorItem> &items) {
    Bytes block;
    tk::appendBe32(block, version);
    const Bytes d = tk::descriptor(classId, items);
    block.insert(block.end(), d.begin(), d.end());
    return block;
}

tk::DescriptorItem rgbColour(double r, double g, double b) {
    return tk::objectItem("Clr ", "RGBC", {tk::doubleItem("Rd  ", r), tk::doubleItem("Grn ", g), tk::doubleItem("Bl  ", b)});
}

struct StrokeCase {
    const char *alignment;
    double width;
    bool fillShown, dashed;
    const char *middleRow;  // row 4's columns: S the stroke's red, F the fill's blue, . nothing
};

// A blue square shape of no stored pixels, its outline on columns and rows
// 2 and 6 of an 8 x 8 canvas, stroked in red: inside, across and outside
// the outline, with the fill hidden, and dashed (not drawn, and said).
TEST(Compositor, AShapesStrokeLiesInsideAcrossOrOutsideItsOutline) {
    const std::vector<StrokeCase> cases = {
        {"strokeStyleAlignInside", 1, true, false, "..SFFS.."},  {"strokeStyleAlignCenter", 2, true, false, ".SSFFSS."},
        {"strokeStyleAlignOutside", 1, true, false, ".SFFFFS."}, {"strokeStyleAlignInside", 1, false, false, "..S..S.."},
        {"strokeStyleAlignInside", 1, true, true, "..FFFF.."},
    };
    for (const StrokeCase &c : cases) {
        std::vector<tk::DescriptorItem> style = {
            tk::boolItem("strokeEnabled", true), tk::boolItem("fillEnabled", c.fillShown),
            tk::unitItem("strokeStyleLineWidth", "#Pxl", c.width),
            tk::enumItem("strokeStyleLineAlignment", "strokeStyleLineAlignment", c.alignment),
            tk::enumItem("strokeStyleBlendMode", "BlnM", "Nrml"), tk::unitItem("strokeStyleOpacity", "#Prc", 100),
            tk::objectItem("strokeStyleContent", "solidColorLayer", {rgbColour(255, 0, 0)})};
        if (c.dashed) style.push_back(tk::listItem("strokeStyleLineDashSet", {tk::doubleItem("", 2).typedValue}));
        TestLayer shape;
        shape.name = "Square";
        shape.extraBlocks = {{"SoCo", versionedDescriptor(16, "null", {rgbColour(0, 0, 255)})},
                             {"vmsk", tk::vectorMaskBlock({{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}})},
                             {"vstk", versionedDescriptor(2, "strokeStyle", style)}};
        std::vector<std::string> notes;
        const Bytes pixels = drawn({shape}, {}, &notes, 8, 8);
        ASSERT_EQ(pixels.size(), 8u * 8 * 4);
        for (int x = 0; x < 8; ++x) {
            const uint8_t *p = &pixels[(4 * 8 + x) * 4];
            const char want = c.middleRow[x];
            const Bytes expected = want == 'S' ? Bytes{255, 0, 0, 255} : want == 'F' ? Bytes{0, 0, 255, 255} : Bytes{0, 0, 0, 0};
            const Bytes got(p, p + 4);
            if (want == '.') EXPECT_EQ(got[3], 0) << c.alignment << " column " << x;
            else EXPECT_EQ(got, expected) << c.alignment << " width " << c.width << " column " << x;
        }
        EXPECT_EQ(notes.size(), c.dashed ? 1u : 0u) << c.alignment;
    }
}

// A shape's stored pixels end at its bounds, its fill does not: a vector
// mask of density 204 shows a fifth of the fill past them (blue over white).
TEST(Compositor, AShapesFillShowsPastItsBoundsThroughAThinVectorMask) {
    TestLayer shape = solid("Shape", 0, 1, {0, 0, 255, 255});
    shape.mask = true, shape.maskBottom = 1, shape.maskRight = 2, shape.maskFlags = 0x18;
    shape.maskParameters = {4, 204};
    shape.channels.push_back({-2, Bytes{255, 0}});
    shape.extraBlocks = {{"SoCo", versionedDescriptor(16, "null", {rgbColour(0, 0, 255)})},
                         {"vmsk", tk::vectorMaskBlock({{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}})}};
    EXPECT_EQ(drawn({solid("White", 0, 2, {255, 255, 255, 255}), shape}), (Bytes{0, 0, 255, 255, 204, 204, 255, 255}));
}

TEST(Compositor, AUserMaskHidesWhatItCovers) {
    TestLayer masked = solid("Masked", 0, 2, {0, 0, 255, 255});
    masked.mask = true, masked.maskTop = 0, masked.maskBottom = 1, masked.maskLeft = 1, masked.maskRight = 2;
    masked.maskDefault = 255;
    masked.channels.push_back({-2, Bytes{0}});
    EXPECT_EQ(drawn({solid("Red", 0, 2, {255, 0, 0, 255}), masked}), (Bytes{0, 0, 255, 255, 255, 0, 0, 255}));
}

}  // namespace

namespace {

// A linear gradient from black to white across three pixels at angle 0:
// the line runs the box's width and a pixel is taken at its top left
// corner, as the application samples, so the pixels lie at 0, 1/3 and 2/3
// of it, and a box further right moves them with it; a radial one is its
// first stop at the centre, and half the line's length away its last; a
// smooth one eases its blends.
TEST(GradientFills, APixelTakesTheStopsAtItsPlaceAlongTheGradient) {
    psdhost::GradientFill g;
    g.present = true;
    g.colours = {{0.0, {0, 0, 0}}, {1.0, {1, 1, 1}}};
    g.opacities = {{0.0, {1, 0, 0}}, {1.0, {0.5f, 0, 0}}};
    const double row[4] = {0, 0, 3, 1}, square[4] = {0, 0, 2, 2}, offset[4] = {10, 0, 13, 1};
    const psdhost::GradientMap linear(g, row);
    float rgba[4];
    for (const auto &[x, grey, opacity] :
         std::vector<std::tuple<int, float, float>>{{0, 0, 1}, {1, 1 / 3.0f, 1 - 0.5f / 3}, {2, 2 / 3.0f, 1 - 1 / 3.0f}}) {
        linear.colourAt(x, 0, rgba);
        EXPECT_NEAR(rgba[0], grey, 1e-6) << x;
        EXPECT_NEAR(rgba[3], opacity, 1e-6) << x;
    }
    g.reverse = true;
    const psdhost::GradientMap reversed(g, row);
    reversed.colourAt(0, 0, rgba);
    EXPECT_NEAR(rgba[0], 1, 1e-6);
    g.reverse = false;
    // Aligned with a shape from x = 10: its ends there, not the canvas's.
    const psdhost::GradientMap aligned(g, offset);
    aligned.colourAt(10, 0, rgba);
    EXPECT_NEAR(rgba[0], 0, 1e-6) << "the shape's left edge is the first stop";
    aligned.colourAt(12, 0, rgba);
    EXPECT_NEAR(rgba[0], 2 / 3.0f, 1e-6) << "two thirds across it";
    aligned.colourAt(0, 0, rgba);
    EXPECT_NEAR(rgba[0], 0, 1e-6) << "the canvas's left edge lies before the shape";
    // Fully smooth, a blend eases halfway to smoothstep: at a quarter of
    // the way, 0.25 + (0.15625 - 0.25) / 2.
    g.smoothness = 1;
    const double quarter[4] = {0, 0, 4, 1};
    const psdhost::GradientMap smooth(g, quarter);
    smooth.colourAt(1, 0, rgba);
    EXPECT_NEAR(rgba[0], 0.203125f, 1e-6) << "a smooth blend";
    g.smoothness = 0;
    g.kind = "Rdl ";
    const psdhost::GradientMap radial(g, square);
    radial.colourAt(1, 1, rgba);
    EXPECT_NEAR(rgba[0], 0, 1e-6) << "the centre is the first stop";
    radial.colourAt(0, 1, rgba);
    EXPECT_NEAR(rgba[0], 1, 1e-6) << "a radius away, the last";
}

}  // namespace
