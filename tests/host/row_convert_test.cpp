// Rows of a bitmap, of 8-bit grey and of a palette convert to grey, RGB and
// RGBA pixel for pixel as the kinds say: bit 1 black, a palette's colour
// (black past its end), grey as luma, opaque alpha, at widths that end
// inside a byte.
#include <gtest/gtest.h>

#include <vector>

#include "host/rows/row_convert.h"

namespace {

using psdhost::ImageKind;
using psdhost::Rgb;
using psdhost::RowFormat;
using psdhost::TargetKind;

// Three entries make 0, 1 and 2 the only indices with a colour of their own; the rest of a byte's
// range runs past the palette's end.
const std::vector<Rgb> kPalette = {{10, 20, 30}, {200, 100, 0}, {255, 255, 255}};

RowFormat sourceOf(ImageKind kind, int32_t width) {
    RowFormat f;
    f.kind = kind;
    f.width = width;
    f.height = 1;
    // A bitmap packs eight pixels into a byte, so the depth has to follow the kind for rowBytes()
    // to size the row.
    f.bitDepth = kind == ImageKind::Bitmap ? 1 : 8;
    if (kind == ImageKind::Indexed) f.palette = kPalette;
    return f;
}

// Pixel x of the source row, as the kind defines it.
Rgb expectedColour(const RowFormat &f, const std::vector<uint8_t> &row, int32_t x) {
    if (f.kind == ImageKind::Bitmap) {
        // The leftmost pixel is the byte's highest bit: pixel 10 is bit 5 of byte 1.
        const uint8_t v = (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1 ? 0 : 255;
        return {v, v, v};
    }
    const uint8_t v = row[static_cast<size_t>(x)];
    if (f.kind == ImageKind::Grey) return {v, v, v};
    return v < kPalette.size() ? kPalette[v] : Rgb{0, 0, 0};
}

// The weights add up to 1000 and the 500 rounds to nearest: palette entry {200, 100, 0} gives
// (118500 + 500) / 1000 = 119.
uint8_t lumaOf(const Rgb &c) { return static_cast<uint8_t>((299 * c.red + 587 * c.green + 114 * c.blue + 500) / 1000); }

struct Case {
    ImageKind from;
    TargetKind to;
};

// A row of the format whose bytes differ from their neighbours' (by
// step), and its conversion to the target.
struct Converted {
    std::vector<uint8_t> row, out;
    size_t outChannels = 0;
};

Converted convertedRow(const RowFormat &f, TargetKind to, unsigned step) {
    Converted c;
    c.row.resize(f.rowBytes());
    // An odd step runs through all 256 byte values before one repeats. With step 37 the indices 1,
    // 0 and 2 first come at pixels 76, 159 and 249, so among the widths tested only 300 reaches
    // the palette's colours.
    for (size_t i = 0; i < c.row.size(); ++i) c.row[i] = static_cast<uint8_t>(i * step + 5);
    std::vector<std::string> warnings;
    const psdhost::RowConverter converter(f, to, warnings);
    // The converter's own output format sizes the buffer, so the caller can check that size
    // against the width.
    c.out.resize(converter.output().rowBytes());
    c.outChannels = static_cast<size_t>(converter.output().channels());
    converter.convert(c.row.data(), c.out.data());
    return c;
}

// GoogleTest finds this by argument type and shows it as the parameter's value, in place of the
// struct's raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << (c.from == ImageKind::Bitmap ? "bitmap" : c.from == ImageKind::Grey ? "grey" : "indexed") << " to "
        << (c.to == TargetKind::Grey8 ? "grey" : c.to == TargetKind::Rgb8 ? "RGB" : "RGBA");
}

class OneByteSources : public testing::TestWithParam<Case> {};

TEST_P(OneByteSources, ConvertPixelForPixel) {
    for (const int32_t width : {1, 7, 8, 13, 300}) {
        const RowFormat f = sourceOf(GetParam().from, width);
        const Converted converted = convertedRow(f, GetParam().to, 37);
        const std::vector<uint8_t> &row = converted.row, &out = converted.out;
        const size_t channels = converted.outChannels;
        ASSERT_EQ(out.size(), channels * static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = expectedColour(f, row, x);
            const uint8_t *got = out.data() + static_cast<size_t>(x) * channels;
            if (channels == 1) {
                // Only a palette colour needs luma. A bitmap or grey pixel has three equal
                // samples, whose luma is that same value.
                const uint8_t grey = f.kind == ImageKind::Indexed ? lumaOf(c) : c.red;
                ASSERT_EQ(got[0], grey) << "width " << width << " pixel " << x;
                continue;
            }
            ASSERT_EQ(got[0], c.red) << "width " << width << " pixel " << x;
            ASSERT_EQ(got[1], c.green) << "width " << width << " pixel " << x;
            ASSERT_EQ(got[2], c.blue) << "width " << width << " pixel " << x;
            if (channels == 4) {
                ASSERT_EQ(got[3], 255) << "width " << width << " pixel " << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OneByteSources,
    testing::Values(Case{ImageKind::Bitmap, TargetKind::Grey8}, Case{ImageKind::Bitmap, TargetKind::Rgb8},
                    Case{ImageKind::Bitmap, TargetKind::Rgba8}, Case{ImageKind::Grey, TargetKind::Rgb8},
                    Case{ImageKind::Grey, TargetKind::Rgba8}, Case{ImageKind::Indexed, TargetKind::Grey8},
                    Case{ImageKind::Indexed, TargetKind::Rgb8}, Case{ImageKind::Indexed, TargetKind::Rgba8}));

// 16-bit rows of every kind that has them, to every 8-bit kind and to a
// bitmap: each sample's high byte, rounded, then as from 8 bits.
struct WideCase {
    ImageKind from;
    TargetKind to;
};

void PrintTo(const WideCase &c, std::ostream *os) {
    // Looked up by the enumerators' numeric values, so the names must stay in the order the enums
    // declare.
    const char *from[] = {"bitmap", "grey", "grey and alpha", "indexed", "RGB", "RGBA"};
    const char *to[] = {"same", "bitmap", "grey", "RGB", "RGBA"};
    *os << "16-bit " << from[static_cast<int>(c.from)] << " to " << to[static_cast<int>(c.to)];
}

class SixteenBitSources : public testing::TestWithParam<WideCase> {};

uint8_t eightBitsOf(const uint8_t *sample) {
    // Samples are stored high byte first.
    const unsigned v = unsigned{sample[0]} << 8 | sample[1];
    // Scales 0..65535 to 0..255, rounding to nearest, which is not the same as dropping the low
    // byte: 128 gives 65407 / 65535 = 0, but 129 gives 65662 / 65535 = 1, though both have a high
    // byte of 0.
    return static_cast<uint8_t>((v * 255 + 32767) / 65535);
}

TEST_P(SixteenBitSources, ConvertAsTheirSamplesRoundedToEightBits) {
    RowFormat f;
    f.kind = GetParam().from;
    f.width = 21;
    f.height = 1;
    f.bitDepth = 16;
    const Converted converted = convertedRow(f, GetParam().to, 101);
    const std::vector<uint8_t> &row = converted.row, &out = converted.out;
    const size_t channels = static_cast<size_t>(f.channels());
    const bool colour = f.kind == ImageKind::Rgb || f.kind == ImageKind::Rgba;
    const bool alpha = f.kind == ImageKind::Rgba || f.kind == ImageKind::GreyAlpha;
    for (size_t x = 0; x < static_cast<size_t>(f.width); ++x) {
        // Two bytes a sample, so an RGBA pixel starts every 8 bytes and a grey one every 2.
        const uint8_t *p = row.data() + 2 * channels * x;
        const Rgb c = colour ? Rgb{eightBitsOf(p), eightBitsOf(p + 2), eightBitsOf(p + 4)}
                             : Rgb{eightBitsOf(p), eightBitsOf(p), eightBitsOf(p)};
        // Luma is taken from samples already rounded to eight bits, and alpha plays no part in it.
        const uint8_t grey = colour ? lumaOf(c) : c.red;
        switch (GetParam().to) {
        case TargetKind::Bitmap:
            // A set bit is black, and the cut is fixed at the middle: grey 127 sets the bit, 128
            // leaves it clear.
            ASSERT_EQ((out[x / 8] >> (7 - x % 8)) & 1, grey < 128 ? 1 : 0) << "pixel " << x;
            break;
        case TargetKind::Grey8: ASSERT_EQ(out[x], grey) << "pixel " << x; break;
        case TargetKind::Rgb8:
        case TargetKind::Rgba8: {
            const size_t n = GetParam().to == TargetKind::Rgb8 ? 3 : 4;
            ASSERT_EQ(out[n * x], c.red) << "pixel " << x;
            ASSERT_EQ(out[n * x + 1], c.green) << "pixel " << x;
            ASSERT_EQ(out[n * x + 2], c.blue) << "pixel " << x;
            if (n == 4) {
                // Alpha is the pixel's last sample, at p + 6 in RGBA and p + 2 in grey with alpha;
                // a source without alpha comes out opaque.
                ASSERT_EQ(out[n * x + 3], alpha ? eightBitsOf(p + 2 * (channels - 1)) : 255) << "pixel " << x;
            }
            break;
        }
        // Not among the pairs everyWideCase() builds, so this fails only if such a pair is added
        // there.
        case TargetKind::Same: FAIL() << "a 16-bit row is never its 8-bit self";
        }
    }
}

std::vector<WideCase> everyWideCase() {
    std::vector<WideCase> cases;
    for (const ImageKind from : {ImageKind::Grey, ImageKind::GreyAlpha, ImageKind::Rgb, ImageKind::Rgba})
        for (const TargetKind to : {TargetKind::Bitmap, TargetKind::Grey8, TargetKind::Rgb8, TargetKind::Rgba8})
            cases.push_back({from, to});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SixteenBitSources, testing::ValuesIn(everyWideCase()));

}  // namespace
