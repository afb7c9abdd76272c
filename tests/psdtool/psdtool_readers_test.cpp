// psdtool's PNG and Netpbm readers: samples as the formats define them,
// headers that say one thing clearly or are refused, and broken files that
// fail with one line and nothing a sanitizer could report.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/measured_run.h"
#include "tests/support/oracle.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

using tk::ToolRun;
using tk::shell;

ToolRun psdtool(const std::string &arguments) { return tk::psdtool(PSDTOOL_PATH, arguments); }

// The "readers_" prefix keeps these files apart from others in the scratch folder. Within this
// file the name alone tells them apart, so two uses of one name share, and overwrite, one file.
std::string scratch(const std::string &name) { return oracle::scratchPath("readers_" + name); }

// The contents travel as a std::string because pixel data may hold zero bytes. A caller whose data
// has them must build the string with an explicit length or append them, since a bare literal ends
// at its first zero.
std::string written(const std::string &name, const std::string &bytes) {
    const std::string path = scratch(name);
    oracle::writeFile(path, Bytes(bytes.begin(), bytes.end()));
    return path;
}

// The samples of a binary PGM whose header is "P5\nW H\nMAX\n".
Bytes pgmSamples(const Bytes &file) {
    // The loop steps past each byte after looking at it, so it stops one past the third newline,
    // at the first sample. Samples equal to 10 are then not mistaken for line ends. A comment line
    // in the header would shift the count, and a file with fewer than three newlines gives no
    // samples.
    size_t at = 0;
    for (int lines = 0; lines < 3 && at < file.size(); ++at)
        if (file[at] == '\n') ++lines;
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
}

bool haveNetpbm() { return std::system("command -v pgmramp pamdepth >/dev/null 2>&1") == 0; }

TEST(NetpbmSamples, AreScaledFromMaxvalAsNetpbmsOwnToolsScaleThem) {
    if (!haveNetpbm()) GTEST_SKIP() << "netpbm is not installed";
    // The values lie on both sides of 255, above which a Netpbm sample takes two bytes, high byte
    // first. 1 and 7 need stretching, 255 and 65535 already fill their sample size, and 1000 fills
    // only part of two bytes.
    for (const int maxValue : {1, 7, 255, 1000, 65535}) {
        SCOPED_TRACE("MAXVAL " + std::to_string(maxValue));
        const std::string tag = std::to_string(maxValue);
        const std::string in = scratch("ramp" + tag + ".pgm"), want = scratch("want" + tag + ".pgm");
        const std::string got = scratch("got" + tag + ".pgm");
        // The shell reports the status of the pipeline's last command, so this checks pamdepth,
        // not pgmramp.
        ASSERT_EQ(oracle::run("pgmramp -lr 300 3 | pamdepth " + tag + " > " + oracle::quote(in) + " 2>/dev/null"), 0);
        // pamdepth to the full range of the samples' size is netpbm's own scaling.
        const std::string full = maxValue > 255 ? "65535" : "255";
        ASSERT_EQ(oracle::run("pamdepth " + full + " " + oracle::quote(in) + " > " + oracle::quote(want) + " 2>/dev/null"), 0);
        ASSERT_EQ(psdtool("convert " + oracle::quote(in) + " " + oracle::quote(got)).exitCode, 0);
        // Only the samples are compared, and as a plain truth value, so a mismatch does not print
        // the bytes.
        EXPECT_TRUE(pgmSamples(oracle::readFile(got)) == pgmSamples(oracle::readFile(want)));
    }
}

// ImageMagick scales to 16 bits with rounding, then truncates to 8, so
// its 8-bit values lie up to one level below the nearest ones.
TEST(NetpbmSamples, AgreeWithImageMagickWithinItsTruncation) {
    if (!oracle::haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char *name;
        std::string file;
        Bytes expected;
    };
    // Expected values are v x 255 / MAXVAL to the nearest level: of 7, sample 2 is 72.86 and gives
    // 73; of 1000, the bytes 01 f4 are 500, which is 127.5 and gives 128. The explicit lengths
    // keep the zero samples in the strings.
    const std::vector<Case> cases{
        {"maxval7.pgm", std::string("P5\n8 1\n7\n") + std::string("\0\1\2\3\4\5\6\7", 8), {0, 36, 73, 109, 146, 182, 219, 255}},
        {"bw.pam", std::string("P7\nWIDTH 4\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n") +
                       std::string("\0\1\1\0", 4),
         {0, 255, 255, 0}},
        {"maxval1000.pgm", std::string("P5\n4 1\n1000\n") + std::string("\0\0\0\xfa\x01\xf4\x03\xe8", 8), {0, 64, 128, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The picture passes through a document on its way to the PGM, so the samples checked
        // below have been through both the Netpbm reader and the document's own 8-bit or bitmap
        // form.
        const std::string in = written(c.name, c.file), doc = scratch(std::string(c.name) + ".psd");
        const std::string out = scratch(std::string(c.name) + ".pgm");
        ASSERT_EQ(psdtool("convert " + oracle::quote(in) + " " + oracle::quote(doc)).exitCode, 0);
        ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(out)).exitCode, 0);
        const Bytes got = pgmSamples(oracle::readFile(out));
        EXPECT_EQ(got, c.expected);
        Bytes magick;
        ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(in) + " -depth 8 gray:-", &magick), 0);
        // The loop indexes both buffers by one size, so unequal sizes must end the test here.
        ASSERT_EQ(magick.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_GE(got[i], magick[i]) << i;
            // The sum is made as an int, so 255 + 1 is 256 and does not wrap to 0.
            EXPECT_LE(got[i], magick[i] + 1) << i;
        }
    }
}

TEST(NetpbmSamples, APamThatImageMagickWritesFromABitmapBecomesABitmapDocument) {
    if (!oracle::haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string pbm = scratch("checker.pbm"), pam = scratch("checker.pam"), doc = scratch("checker.psd");
    const std::string back = scratch("checker_back.pbm");
    // A width of 13 leaves three padding bits at the end of each two-byte PBM row, so the round
    // trip covers rows that do not fill their last byte.
    ASSERT_EQ(oracle::run("/usr/bin/convert -size 13x5 pattern:checkerboard -monochrome " + oracle::quote(pbm)), 0);
    ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(pbm) + " " + oracle::quote(pam)), 0);
    ASSERT_NE(oracle::readFile(pam).size(), 0u);
    ASSERT_EQ(psdtool("convert " + oracle::quote(pam) + " " + oracle::quote(doc)).exitCode, 0);
    const ToolRun info = psdtool("info " + oracle::quote(doc));
    EXPECT_NE(info.output.find("1 bit per pixel"), std::string::npos) << info.output;
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(back)).exitCode, 0);
    // Whole files are compared, header and padding bits included. Polarity is covered too: 1 is
    // black in a PBM but white in a BLACKANDWHITE PAM, so a missed inversion would show.
    EXPECT_TRUE(oracle::readFile(back) == oracle::readFile(pbm));
}

TEST(NetpbmHeaders, ThatAreUnclearOrOutOfRangeAreRefusedInOneLine) {
    // DEPTH and MAXVAL are left out so that each case can omit, repeat or contradict them.
    const std::string pam = "P7\nWIDTH 1\nHEIGHT 1\n";
    struct Case {
        const char *name;
        std::string file;
        const char *reason;
    };
    // Each file has one fault, and the reason is the part of the message that must name it. The
    // MAXVAL 65536 text ends at its first zero byte, so that file has no samples and must be
    // refused for its header.
    const std::vector<Case> cases{
        {"maxval0.pgm", std::string("P5\n1 1\n0\n\0", 10), "MAXVAL 0 is outside 1 to 65535"},
        {"maxval65536.pgm", "P5\n1 1\n65536\n\0\0", "MAXVAL 65536 is outside 1 to 65535"},
        {"no_maxval.pam", pam + "DEPTH 1\nENDHDR\n" + std::string(1, '\0'), "gives no MAXVAL"},
        {"repeated.pam", pam + "DEPTH 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n" + std::string(1, '\0'), "gives DEPTH twice"},
        {"contradiction.pam", pam + "DEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + std::string(1, '\0'),
         "gives DEPTH 1 for tuple type RGB, which has 3"},
        {"unknown_type.pam", pam + "DEPTH 1\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" + std::string(1, '\0'),
         "a PAM of tuple type CMYK, which psdtool does not read"},
        {"grey_bw.pam", pam + "DEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" + std::string(1, '\0'),
         "must have MAXVAL 1"},
        {"ascii.pgm", "P2\n1 1\n255\n0\n", "a plain (ASCII) Netpbm file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = written(c.name, c.file);
        const ToolRun r = psdtool("convert " + oracle::quote(in) + " " + oracle::quote(scratch("refused.psd")));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

// A header that claims a billion-pixel row costs nothing before the
// file is found too short for it.
TEST(NetpbmHeaders, AHugeClaimCostsNoRowOfMemory) {
    // At one byte a sample, one row would take about 954 MiB, while the file holds a single
    // sample.
    const std::string in = written("huge.pam", "P7\nWIDTH 999999999\nHEIGHT 2\nDEPTH 1\nMAXVAL 1\n"
                                               "TUPLTYPE BLACKANDWHITE\nENDHDR\n" + std::string(1, '\0'));
    const tk::MeasuredRun r = tk::runMeasured(PSDTOOL_PATH, {"convert", in, scratch("huge.psd")});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("the file ends inside its pixels"), std::string::npos) << r.output;
    // A negative peak is taken as no measurement, and the 64 MiB bound is then left out.
    if (r.peakKiB >= 0) {
        EXPECT_LT(r.peakKiB, 64 * 1024);
    }
}

// An 8 x 8 interlaced RGB PNG whose rows all name filter 7, which does not
// exist: libpng fails in the first pass, while rows build up in the spool.
const std::string kBadFilterPng = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x08\0\0\0\x08\x08\x02\0\0\x01\x3c\x6a\x19\x4a\0\0\0\x15IDAT"
    "\x78\xda\x63\x67\x60\x60\x60\x87\x62\x5c\x14\x2d\x38\x34\x92\0\0\x3a\x7a\0\x6a\x85\x1b\x05\xd0"
    "\0\0\0\0IEND\xae\x42\x60\x82",
    78);

TEST(PngReader, ABrokenInterlacedPngFailsInOneLineEveryWayItIsRead) {
    const std::string png = written("bad_filter.png", kBadFilterPng), doc = scratch("bad_filter.psd");
    const std::string tool = std::string(PSDTOOL_PATH);
    // The four ways are file to document, standard input to document, file to standard output, and
    // file to PPM. Piped input has no name to tell its format, hence --from png. The tool comes
    // last in that pipeline, so the exit code is its own.
    for (const std::string &command :
         {tool + " convert " + oracle::quote(png) + " " + oracle::quote(doc),
          "cat " + oracle::quote(png) + " | " + tool + " convert - " + oracle::quote(doc) + " --from png",
          tool + " convert " + oracle::quote(png) + " - --to psd > " + oracle::quote(scratch("bad_filter_out.psd")),
          tool + " convert " + oracle::quote(png) + " " + oracle::quote(scratch("bad_filter.ppm"))}) {
        SCOPED_TRACE(command);
        // These commands need pipes and redirections, so they go to the shell whole. Where
        // standard output is redirected to a file, the message can only arrive by standard error.
        const ToolRun r = shell(command);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find("bad adaptive filter value"), std::string::npos) << r.output;
        // libpng's default error handler prints a line of its own, which would make the count two.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

}  // namespace
