// Transparent documents through psdtool: a merged image matted over white
// (Photoshop's) loses the white again; one whose colours were stored as
// they are (ImageMagick's) keeps them.
#include <gtest/gtest.h>

#include "tests/support/oracle.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

std::string scratch(const std::string &name) { return oracle::scratchPath("matte_" + name); }

int psdtool(const std::string &arguments, std::string *output = nullptr) {
    Bytes out;
    const int code = oracle::run(std::string(PSDTOOL_PATH) + " " + arguments + " 2>&1", &out);
    if (output != nullptr) output->assign(out.begin(), out.end());
    return code;
}

struct AlphaShape {
    const char *name;
    const char *alpha;  // ImageMagick's picture of the alpha channel
};

void PrintTo(const AlphaShape &s, std::ostream *os) { *os << s.name; }

class UnmattedDocument : public testing::TestWithParam<AlphaShape> {};

// A colourful picture with the shape's alpha, made a document by
// ImageMagick, converts to a PNG equal to the picture: alpha exact, colours
// within a level wherever alpha is not 0.
TEST_P(UnmattedDocument, KeepsItsColoursThroughPsdtool) {
    if (!oracle::haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const AlphaShape &shape = GetParam();
    const std::string source = scratch(std::string(shape.name) + ".png"), doc = scratch(std::string(shape.name) + ".psd");
    const std::string back = scratch(std::string(shape.name) + "_back.png");
    ASSERT_EQ(oracle::run("/usr/bin/convert -size 120x80 plasma:fractal -seed 7 \\( " + std::string(shape.alpha) +
                          " \\) -alpha off -compose CopyOpacity -composite -depth 8 " + oracle::quote(source)),
              0);
    ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(source) + " -compress RLE " + oracle::quote(doc)), 0);
    std::string info;
    ASSERT_EQ(psdtool("info " + oracle::quote(doc), &info), 0);
    // info reads no pixel: how the colours are stored is the conversion's to find.
    EXPECT_NE(info.find("transparency not examined"), std::string::npos) << info;
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(back)), 0);
    const auto want = oracle::decodeWithImageMagick(source, "rgba"), got = oracle::decodeWithImageMagick(back, "rgba");
    ASSERT_TRUE(want && got);
    ASSERT_EQ(want->pixels.size(), got->pixels.size());
    for (size_t i = 0; i < want->pixels.size(); i += 4) {
        ASSERT_EQ(got->pixels[i + 3], want->pixels[i + 3]) << "pixel " << i / 4;
        if (want->pixels[i + 3] == 0) continue;
        for (size_t c = 0; c < 3; ++c)
            ASSERT_LE(std::abs(int{got->pixels[i + c]} - int{want->pixels[i + c]}), 1) << "pixel " << i / 4 << " channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ImageMagickWritten, UnmattedDocument,
    testing::Values(AlphaShape{"ramp", "-size 80x120 gradient: -rotate 90"},
                    AlphaShape{"radial", "-size 120x80 radial-gradient:"},
                    AlphaShape{"noise", "-size 120x80 xc: +noise Random -channel R -separate"},
                    AlphaShape{"half", "-size 120x80 xc:gray50"}),
    [](const testing::TestParamInfo<AlphaShape> &i) { return std::string(i.param.name); });

// The same picture matted over white first, as Photoshop stores it, is
// un-matted again: every sample then keeps white's share.
TEST(MattedDocument, LosesTheWhiteItWasStoredOver) {
    if (!oracle::haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string source = scratch("matted_src.png"), doc = scratch("matted.psd"), back = scratch("matted_back.png");
    ASSERT_EQ(oracle::run("/usr/bin/convert -size 120x80 plasma:fractal -seed 9 \\( -size 80x120 gradient: -rotate 90 \\)"
                          " -alpha off -compose CopyOpacity -composite -depth 8 " + oracle::quote(source)),
              0);
    const auto picture = oracle::decodeWithImageMagick(source, "rgba");
    ASSERT_TRUE(picture);
    // Stored colour = colour x alpha / 255 + 255 - alpha, as a matting writer computes it.
    Bytes matted = picture->pixels;
    for (size_t i = 0; i < matted.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            matted[i + c] = static_cast<uint8_t>((matted[i + c] * matted[i + 3] + 127) / 255 + 255 - matted[i + 3]);
    const std::string pam = scratch("matted.pam");
    oracle::writeFile(pam, oracle::pnm(picture->width, picture->height, 4, 255, matted));
    ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(pam) + " -compress RLE " + oracle::quote(doc)), 0);
    std::string info;
    ASSERT_EQ(psdtool("info " + oracle::quote(doc), &info), 0);
    // info reads no pixel: how the colours are stored is the conversion's to find.
    EXPECT_NE(info.find("transparency not examined"), std::string::npos) << info;
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(back)), 0);
    const auto got = oracle::decodeWithImageMagick(back, "rgba");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->pixels.size(), picture->pixels.size());
    for (size_t i = 0; i < got->pixels.size(); i += 4) {
        ASSERT_EQ(got->pixels[i + 3], picture->pixels[i + 3]);
        // Matting into 8 bits loses detail where alpha is small; above a
        // quarter the colour comes back within a few levels.
        if (picture->pixels[i + 3] < 64) continue;
        for (size_t c = 0; c < 3; ++c)
            ASSERT_LE(std::abs(int{got->pixels[i + c]} - int{picture->pixels[i + c]}), 5) << "pixel " << i / 4;
    }
}

}  // namespace
