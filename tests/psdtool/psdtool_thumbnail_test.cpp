// psdtool thumbnail, as file managers run it through its thumbnailer
// entry: the picture fitted into a square, each pixel the mean of those it
// stands for, transparency kept, refusals in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <sstream>
#include <utility>
#include <vector>
#include <string>

#include "tests/support/oracle.h"
#include "tests/support/psd_builder.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

// Binds the shared runner to the psdtool binary named by PSDTOOL_PATH. The argument string is
// passed on as it stands, so each test quotes its own paths.
tk::ToolRun psdtool(const std::string &arguments) { return tk::psdtool(PSDTOOL_PATH, arguments); }

// A picture as read back: the samples are single bytes, interleaved by channel. All stays zero and
// empty where readPnm knows neither header, so the size checks of the tests fail on such a file.
struct Pnm {
    int width = 0, height = 0, channels = 0;
    Bytes samples;
};

// A binary PPM or PAM as psdtool writes them.
Pnm readPnm(const std::string &path) {
    const Bytes b = oracle::readFile(path);
    // The text has the same offsets as the bytes, so a header end found in it also indexes b.
    const std::string text(b.begin(), b.end());
    Pnm p;
    size_t body = 0;
    if (text.rfind("P6\n", 0) == 0) {
        std::sscanf(text.c_str(), "P6\n%d %d\n255\n", &p.width, &p.height);
        p.channels = 3;
        body = text.find("255\n") + 4;
    } else if (text.rfind("P7\n", 0) == 0) {
        // The scan relies on this order of the PAM header's lines and stops after DEPTH. Whatever
        // follows up to ENDHDR is passed over by the search for the body.
        std::sscanf(text.c_str(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\n", &p.width, &p.height, &p.channels);
        body = text.find("ENDHDR\n") + 7;
    }
    // Takes everything to the end of the file, not width * height * channels bytes, so that a body
    // too short or too long shows when a test compares the sizes.
    if (body > 0 && body <= b.size()) p.samples.assign(b.begin() + static_cast<long>(body), b.end());
    return p;
}

// An 8-bit document of noise, one plane a channel.
Bytes noiseDocument(int width, int height, int16_t channels, unsigned seed, std::vector<Bytes> &planes) {
    // The standard fixes the sequence of mt19937 for a seed, so a failure comes back with the same
    // noise on the next run.
    std::mt19937 rng(seed);
    planes.assign(static_cast<size_t>(channels), Bytes());
    // The planes are filled row by row and stay with the caller, who works out the expected pixels
    // from them.
    for (Bytes &p : planes)
        for (int i = 0; i < width * height; ++i) p.push_back(static_cast<uint8_t>(rng()));
    tk::DocHeader h;
    h.width = width;
    h.height = height;
    h.channels = channels;
    return tk::rawDocument(h, planes);
}

// Every output pixel is the mean of the 4 x 4 source pixels it stands for.
TEST(PsdtoolThumbnail, EachPixelIsTheMeanOfThePixelsItStandsFor) {
    std::vector<Bytes> planes;
    const std::string doc = oracle::scratchPath("thumb_noise.psd"), out = doc + ".ppm";
    // 64 x 32 into a square of 16 is a reduction by exactly 4 on both sides, so no source pixel is
    // shared between two output pixels and a plain sum gives the mean.
    oracle::writeFile(doc, noiseDocument(64, 32, 3, 5, planes));
    const tk::ToolRun r = psdtool("thumbnail -s 16 " + oracle::quote(doc) + " " + oracle::quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Pnm p = readPnm(out);
    ASSERT_EQ(p.width, 16);
    ASSERT_EQ(p.height, 8);
    ASSERT_EQ(p.samples.size(), 16u * 8 * 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                // For x = 2, y = 1 the block is columns 8 to 11 of rows 4 to 7. The source is read
                // plane by plane, the thumbnail interleaved.
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx) sum += planes[static_cast<size_t>(c)][static_cast<size_t>((4 * y + dy) * 64 + 4 * x + dx)];
                // Half a step is the most that rounding to the nearest whole value can add.
                EXPECT_NEAR(p.samples[static_cast<size_t>((y * 16 + x) * 3 + c)], sum / 16.0, 0.5) << x << "," << y;
            }
}

// The longer side fits the square, the other in proportion and never 0;
// a picture that fits keeps its size; transparency stays.
TEST(PsdtoolThumbnail, FitsTheSquareKeepingTheAspectAndTheAlpha) {
    struct Case {
        int width, height, side;
        int16_t channels;
        int wantWidth, wantHeight, wantChannels;
    };
    // By the numbers: 300 x 100 shrinks by 5 to 60 x 20; 10 x 3 lies within 256 and is not
    // enlarged; 1000 x 2 shrinks by 10, where a height of 0.2 must become 1; 40 x 80 is led by its
    // height to 10 x 20, with its fourth channel kept.
    for (const Case &c : {Case{300, 100, 60, 3, 60, 20, 3}, Case{10, 3, 256, 3, 10, 3, 3}, Case{1000, 2, 100, 3, 100, 1, 3},
                          Case{40, 80, 20, 4, 10, 20, 4}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<Bytes> planes;
        const std::string doc = oracle::scratchPath("thumb_fit.psd"), out = doc + ".pam";
        oracle::writeFile(doc, noiseDocument(c.width, c.height, c.channels, 9, planes));
        const tk::ToolRun r = psdtool("thumbnail -s " + std::to_string(c.side) + " " + oracle::quote(doc) + " " + oracle::quote(out));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const Pnm p = readPnm(out);
        EXPECT_EQ(p.width, c.wantWidth);
        EXPECT_EQ(p.height, c.wantHeight);
        EXPECT_EQ(p.channels, c.wantChannels);
        EXPECT_EQ(p.samples.size(), static_cast<size_t>(p.width * p.height * p.channels));
    }
}

TEST(PsdtoolThumbnail, RefusesWhatIsNoDocumentAndOutputsThatAreNoPicture) {
    const std::string picture = oracle::scratchPath("thumb_in.ppm");
    // 4 x 4 x 3 makes the 48 samples, so the picture is well formed and is refused for its kind
    // alone.
    oracle::writeFile(picture, oracle::pnm(4, 4, 3, 255, Bytes(48, 9)));
    const tk::ToolRun fromPicture = psdtool("thumbnail " + oracle::quote(picture) + " " + oracle::quote(picture + ".png"));
    // A file of the wrong kind ends with 1, while the wrong arguments below end with 2.
    EXPECT_EQ(fromPicture.exitCode, 1);
    EXPECT_NE(fromPicture.output.find("thumbnail takes a Photoshop document"), std::string::npos) << fromPicture.output;
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    // In turn: an output that is no picture, a square of side 0, an option thumbnail does not
    // take, and thumbnail's own option given to convert.
    for (const std::string &arguments : {"thumbnail " + oracle::quote(sample) + " x.psd",
                                         "thumbnail -s 0 " + oracle::quote(sample) + " x.png",
                                         "thumbnail --depth 8 " + oracle::quote(sample) + " x.png",
                                         "convert -s 64 " + oracle::quote(sample) + " x.png"}) {
        const tk::ToolRun r = psdtool(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments << ": " << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

// The distances "mean max" of each picture's thumbnail from the exact
// area-weighted mean of the picture, worked out apart in numpy.
std::vector<std::pair<double, double>> distancesFromTheAreaMean(const std::vector<std::string> &pairs) {
    // The list is flat: a picture, its thumbnail, the next picture, and so on.
    std::string args;
    for (const std::string &p : pairs) args += " " + oracle::quote(p);
    Bytes out;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. Callers therefore check the number of results before they index them.
    EXPECT_EQ(oracle::run("/usr/bin/python3 " + oracle::quote(std::string(PSD_SOURCE_DIR) + "/tests/oracle/area_mean.py") + args,
                          &out),
              0);
    std::vector<std::pair<double, double>> found;
    std::istringstream lines(std::string(out.begin(), out.end()));
    // Ends at the first line that does not parse as two numbers.
    for (double mean = 0, most = 0; lines >> mean >> most;) found.emplace_back(mean, most);
    return found;
}

// Asks the same interpreter that later runs the area-mean script.
bool haveNumpy() { return std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0; }

// One-pixel stripes, reduced by less than 2: every output pixel takes a
// share of two or three stripes, and comes out their area's mean.
TEST(PsdtoolThumbnail, PixelsAreTheExactAreaWeightedMeanAtEveryReduction) {
    if (!haveNumpy()) GTEST_SKIP() << "numpy is missing";
    tk::DocHeader h;
    h.width = h.height = 200;
    h.channels = 1;
    h.mode = 1;
    Bytes stripes;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) stripes.push_back(x % 2 == 0 ? 0 : 255);
    const std::string doc = oracle::scratchPath("stripes.psd"), picture = doc + ".pam", thumb = doc + ".thumb.pam";
    oracle::writeFile(doc, tk::rawDocument(h, {stripes}));
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(picture)).exitCode, 0);
    // The reductions are 1.25, about 1.005, about 1.98 and about 28.6. At 160 the first output
    // pixel covers column 0 whole and a quarter of column 1, so its mean is 0.25 * 255 / 1.25 =
    // 51.
    for (const char *side : {"160", "199", "101", "7"}) {
        SCOPED_TRACE(side);
        ASSERT_EQ(psdtool(std::string("thumbnail -s ") + side + " " + oracle::quote(doc) + " " + oracle::quote(thumb)).exitCode, 0);
        const auto d = distancesFromTheAreaMean({picture, thumb});
        ASSERT_EQ(d.size(), 1u);
        // Rounding alone is off by a quarter on average where the fractions are spread evenly.
        EXPECT_LE(d[0].first, 0.35);
        EXPECT_LE(d[0].second, 1.0);  // a rounding, no more
    }
}

// The same on real documents, transparency and colour profiles with them:
// the thumbnail against psdtool's own sRGB picture of each.
TEST(PsdtoolThumbnail, CorpusThumbnailsAreTheAreaWeightedMeanOfTheirPictures) {
    const std::vector<std::string> documents = tk::corpusDocuments(PSD_CORPUS_DIR);
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    if (!haveNumpy()) GTEST_SKIP() << "numpy is missing";
    std::vector<std::string> pairs, names;
    for (const std::string &doc : documents) {
        // 80 entries are 40 pairs, which is also the least the check after the loop accepts.
        if (pairs.size() >= 80) break;
        // The number rises only when a pair is kept, so a skipped document's files are overwritten
        // and those of kept pairs are not.
        const std::string n = std::to_string(pairs.size() / 2);
        const std::string picture = oracle::scratchPath("area_" + n + ".pam"), thumb = oracle::scratchPath("area_" + n + ".t.pam");
        if (psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(picture) + " --colour srgb").exitCode != 0) continue;
        if (psdtool("thumbnail -s 96 " + oracle::quote(doc) + " " + oracle::quote(thumb)).exitCode != 0) continue;
        const Pnm p = readPnm(picture);
        if (p.width <= 96 && p.height <= 96) continue;  // no reduction: nothing to weigh
        pairs.push_back(picture);
        pairs.push_back(thumb);
        names.push_back(doc);
    }
    ASSERT_GE(names.size(), 40u);
    const auto d = distancesFromTheAreaMean(pairs);
    // Results are matched to names by position, so one missing line would blame the wrong
    // document.
    ASSERT_EQ(d.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_LE(d[i].first, 0.35) << names[i];
        EXPECT_LE(d[i].second, 2.0) << names[i];
    }
}

// Every corpus document that converts makes a thumbnail that fits.
TEST(PsdtoolThumbnail, EveryDocumentThatConvertsHasOne) {
    const std::vector<std::string> documents = tk::corpusDocuments(PSD_CORPUS_DIR);
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    const std::string out = oracle::scratchPath("thumb_corpus.pam");
    int made = 0;
    for (const std::string &doc : documents) {
        if (psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(out)).exitCode != 0) continue;
        const tk::ToolRun r = psdtool("thumbnail -s 64 " + oracle::quote(doc) + " " + oracle::quote(out));
        ASSERT_EQ(r.exitCode, 0) << doc << ": " << r.output;
        const Pnm p = readPnm(out);
        // The lower bound also catches a header readPnm did not know, which leaves both sides 0.
        EXPECT_TRUE(p.width >= 1 && p.width <= 64 && p.height >= 1 && p.height <= 64) << doc;
        EXPECT_EQ(p.samples.size(), static_cast<size_t>(p.width * p.height * p.channels)) << doc;
        ++made;
    }
    // Without this, a convert that failed on every document would let the test pass with nothing
    // checked.
    EXPECT_GT(made, 100);
}

}  // namespace
