// Documents other tools write load with the pixels those tools decode, and
// documents the module writes open in those tools with the same pixels.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/support/doc_kind.h"
#include "tests/support/harness.h"
#include "tests/support/oracle.h"
#include "tests/support/test_kernel.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

using tk::bitsPerPixelOf;
using tk::Kind;

// These names end up in scratch file names and in gtest parameter names, so they must stay
// distinct and use only letters, digits and underscores.
const char *kindName(Kind k) {
    switch (k) {
    case Kind::Bitmap: return "bitmap";
    case Kind::Grey: return "grey";
    case Kind::Grey16: return "grey16";
    case Kind::Indexed: return "indexed";
    case Kind::Rgb: return "rgb";
    case Kind::Rgba: return "rgba";
    }
    return "?";
}

// Source pixels for a kind: samples of one byte (two for grey16), with runs
// so that PackBits has something to do; indexed images use 20 colours.
Bytes sourceSamples(Kind k, int w, int h, std::mt19937 &rng) {
    // Counts bytes per pixel, not channels: grey16 gets 2 for its one sample, and indexed gets 3
    // because its source is an RGB picture that is reduced to a palette later.
    const int channels = k == Kind::Rgb || k == Kind::Indexed ? 3 : k == Kind::Rgba ? 4 : k == Kind::Grey16 ? 2 : 1;
    Bytes s;
    std::vector<uint8_t> pixel(static_cast<size_t>(channels));
    for (int i = 0; i < w * h; ++i) {
        // The first pixel is always drawn; after that a new one is drawn about one time in three
        // and otherwise the previous pixel repeats, which makes the runs.
        if (i == 0 || rng() % 3 == 0) {
            const auto colour = static_cast<unsigned>(rng() % 20);
            for (auto &b : pixel) {
                // The first byte is colour * 12, at most 228, so the 20 colours stay distinct. The
                // next two add 40 and 80 and may wrap: colour 19 gives 228, 12, 52.
                b = k == Kind::Indexed ? static_cast<uint8_t>(colour * 12 + (&b - pixel.data()) * 40)
                                       : static_cast<uint8_t>(rng());
                // A bitmap sample is a whole byte holding 0 or 1; writeSource packs eight of them
                // into one.
                if (k == Kind::Bitmap) b = rng() % 2 ? 1 : 0;
            }
        }
        s.insert(s.end(), pixel.begin(), pixel.end());
    }
    return s;
}

// Writes the samples in the plain PNM format that fits the kind and returns the path. The caller
// reuses the same stem for the .psd, so only the extension keeps source and document apart.
std::string writeSource(Kind k, int w, int h, const Bytes &samples, const std::string &stem) {
    switch (k) {
    case Kind::Bitmap: {
        // P4 rows: bits packed, 1 black.
        Bytes packed;
        // Each P4 row starts on a byte boundary: 13 pixels take 2 bytes, and the 3 bits left over
        // stay zero. The leftmost pixel is the highest bit, so x = 9 sets 0x40 in byte 1.
        const int rowBytes = (w + 7) / 8;
        for (int y = 0; y < h; ++y) {
            Bytes row(static_cast<size_t>(rowBytes), 0);
            for (int x = 0; x < w; ++x)
                if (samples[static_cast<size_t>(y * w + x)]) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            packed.insert(packed.end(), row.begin(), row.end());
        }
        oracle::writeFile(stem + ".pbm", oracle::pnm(w, h, 1, 1, packed));
        return stem + ".pbm";
    }
    case Kind::Grey: oracle::writeFile(stem + ".pgm", oracle::pnm(w, h, 1, 255, samples)); return stem + ".pgm";
    // With a maximum of 65535, PGM samples are two bytes, high byte first. The random byte pairs
    // are simply taken in that order.
    case Kind::Grey16: oracle::writeFile(stem + ".pgm", oracle::pnm(w, h, 1, 65535, samples)); return stem + ".pgm";
    case Kind::Indexed:
    case Kind::Rgb: oracle::writeFile(stem + ".ppm", oracle::pnm(w, h, 3, 255, samples)); return stem + ".ppm";
    case Kind::Rgba: oracle::writeFile(stem + ".pam", oracle::pnm(w, h, 4, 255, samples)); return stem + ".pam";
    }
    return "";
}

// The indexed source is a true-colour PPM, so it is "-type Palette" that turns the document into
// an indexed one.
std::string imageMagickOptions(Kind k) {
    switch (k) {
    case Kind::Bitmap: return "-monochrome -depth 1";
    case Kind::Grey16: return "-depth 16";
    case Kind::Indexed: return "-depth 8 -type Palette";
    default: return "-depth 8";
    }
}

struct Loaded {
    FltFileInfo info{};
    tk::LoadResult load;
};

// Runs info first because the load target is built from its result. The checks are EXPECT, since
// gtest's ASSERT cannot be used in a function that returns a value; after a failure the caller
// still gets whatever was loaded.
Loaded loadFromDisk(const std::string &path) {
    tk::TestKernel k;
    k.addFile("doc", oracle::readFile(path));
    Loaded l;
    const tk::InfoResult info = tk::runInfo("doc");
    EXPECT_EQ(info.status, FLT_SUCCESS) << path;
    l.info = info.info;
    l.load = tk::runLoad("doc", tk::targetFromInfo(info.info));
    EXPECT_EQ(l.load.status, FLT_SUCCESS) << path;
    // Checked while the kernel is still alive; it is destroyed when this function returns.
    EXPECT_EQ(k.imbalance(), "");
    // Palettes belong to that kernel: copy what the comparison needs.
    return l;
}

// The loaded image as the oracle represents it: 8-bit samples (16-bit for
// grey16), bitmap pixels as 0 black and 255 white.
Bytes asOracleSees(Kind k, const tk::LoadResult &r, int w) {
    Bytes out;
    for (const Bytes &row : r.rows) {
        if (k == Kind::Bitmap) {
            // A set bit is black. Pixel 9 is in byte 1, shifted down by 6.
            for (int x = 0; x < w; ++x)
                out.push_back(((row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1) ? 0 : 255);
        } else {
            // Only the bytes that hold pixels are kept, so row padding never reaches the
            // comparison. A 13 pixel wide row of 24-bit pixels gives 39 bytes.
            const size_t n = static_cast<size_t>(w) * static_cast<size_t>(bitsPerPixelOf(k) / 8);
            out.insert(out.end(), row.begin(), row.begin() + static_cast<long>(n));
        }
    }
    return out;
}

// Indexed would fall through to "gray" as well, but both tests keep indexed documents away from
// the ImageMagick pixel comparison that uses this map.
std::string imageMagickMap(Kind k) {
    return k == Kind::Rgb ? "rgb" : k == Kind::Rgba ? "rgba" : "gray";
}

struct Size {
    int w, h;
};

struct ReadCase {
    Kind kind;
    bool rle;
    Size size;
};

// gtest finds this by argument-dependent lookup and prints it for a failing case in place of the
// raw bytes of the struct.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << kindName(c.kind) << (c.rle ? " rle " : " raw ") << c.size.w << "x" << c.size.h; }

class ImageMagickDocuments : public testing::TestWithParam<ReadCase> {};

TEST_P(ImageMagickDocuments, LoadWithTheOraclesPixels) {
    if (!oracle::haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const ReadCase &c = GetParam();
    // The seed comes from the case alone, so a case gets the same pixels whether it runs by itself
    // or with the rest.
    std::mt19937 rng(static_cast<unsigned>(c.size.w * 31 + c.size.h + static_cast<int>(c.kind) * 7 + c.rle));
    const Bytes samples = sourceSamples(c.kind, c.size.w, c.size.h, rng);
    // Kind, compression and size are all in the stem, so no two cases write the same files.
    const std::string stem = oracle::scratchPath(std::string("im_") + kindName(c.kind) + (c.rle ? "_rle_" : "_raw_") +
                                                 std::to_string(c.size.w) + "x" + std::to_string(c.size.h));
    const std::string source = writeSource(c.kind, c.size.w, c.size.h, samples, stem);
    const std::string doc = stem + ".psd";
    ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(source) + " " + imageMagickOptions(c.kind) +
                          " -compress " + (c.rle ? "RLE " : "None ") + oracle::quote(doc)),
              0);

    const Loaded l = loadFromDisk(doc);
    // Fatal on a mismatch, because asOracleSees indexes the loaded rows by the width of the case.
    ASSERT_EQ(l.info.width, c.size.w);
    ASSERT_EQ(l.info.height, c.size.h);
    EXPECT_EQ(l.info.bitsPerPixel, bitsPerPixelOf(c.kind));
    // ImageMagick cannot read its own indexed documents back, and its merged
    // image of an RGBA document is blended; Pillow agrees with the source on
    // both, so it is the reference there.
    const bool pillowIsReference = c.kind == Kind::Indexed || c.kind == Kind::Rgba;
    if (c.kind != Kind::Indexed) {
        // What ImageMagick itself reports: size, depth, channels, compression.
        Bytes reported;
        // "[0]" picks the merged image, the first one ImageMagick lists for a PSD. The exit status
        // is not looked at: if nothing is printed, the fields below stay 0 and the width check
        // fails.
        oracle::run("/usr/bin/identify -format '%w %h %z %[channels] %C' " + oracle::quote(doc + "[0]") + " 2>/dev/null",
                    &reported);
        std::istringstream fields(std::string(reported.begin(), reported.end()));
        int width = 0, height = 0, depth = 0;
        std::string channels, compression;
        fields >> width >> height >> depth >> channels >> compression;
        // %z is the depth of one sample, so it is multiplied by the samples per pixel: srgb at
        // depth 8 gives 24. A grey image with alpha counts as one sample, and anything not named
        // here as four.
        const int perPixel = channels == "gray" || channels == "graya" ? 1 : channels == "srgb" ? 3 : 4;
        EXPECT_EQ(l.info.width, width);
        EXPECT_EQ(l.info.height, height);
        EXPECT_EQ(l.info.bitsPerPixel, depth * perPixel) << channels;
        // Takes exactly ten characters, the length of "Run Length". Both sides are booleans, so
        // this checks that the two agree on whether the document is run-length coded, not what
        // other compressions are called.
        EXPECT_EQ(std::string(l.info.compressionName, 10) == "Run Length", compression == "RLE") << compression;
    }
    if (pillowIsReference) {
        if (!oracle::havePillow()) GTEST_SKIP() << "Pillow is not installed";
        const auto decoded = oracle::decodeWith("pillow", doc);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->mode, c.kind == Kind::Indexed ? "P" : "RGBA");
        EXPECT_EQ(asOracleSees(c.kind, l.load, c.size.w), decoded->pixels);
        // RGBA rows can also be held against the source bytes. Indexed rows cannot, since they
        // hold palette indices while the source holds colours.
        if (c.kind == Kind::Rgba) {
            EXPECT_EQ(asOracleSees(c.kind, l.load, c.size.w), samples);
        }
        return;
    }
    const std::string map = imageMagickMap(c.kind);
    Bytes pixels;
    // Two-byte samples are asked for high byte first, to match the order of the loaded grey16
    // rows.
    const std::string depth = c.kind == Kind::Grey16 ? "-depth 16 -endian MSB " : "-depth 8 ";
    // An output such as "rgb:-" is headerless samples on standard output, so the captured bytes
    // compare directly with the rows.
    ASSERT_EQ(oracle::run("/usr/bin/convert " + oracle::quote(doc + "[0]") + " " + depth + map + ":- 2>/dev/null", &pixels), 0);
    EXPECT_EQ(asOracleSees(c.kind, l.load, c.size.w), pixels);
}

// Six kinds, two compressions and four sizes make 48 cases. Widths 1, 5 and 13 leave a bitmap's
// last byte partly used, and 64 fills it.
std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases;
    for (Kind k : {Kind::Bitmap, Kind::Grey, Kind::Grey16, Kind::Indexed, Kind::Rgb, Kind::Rgba})
        for (bool rle : {false, true})
            for (Size s : {Size{1, 1}, Size{5, 3}, Size{13, 7}, Size{64, 33}}) cases.push_back({k, rle, s});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageMagickDocuments, testing::ValuesIn(readCases()),
                         [](const testing::TestParamInfo<ReadCase> &i) {
                             return std::string(kindName(i.param.kind)) + (i.param.rle ? "_rle_" : "_raw_") +
                                    std::to_string(i.param.size.w) + "x" + std::to_string(i.param.size.h);
                         });

// psd-tools writes RGB, RGBA and grey documents from Pillow images.
class PsdToolsDocuments : public testing::TestWithParam<Kind> {};

TEST_P(PsdToolsDocuments, LoadWithPillowsPixels) {
    if (!oracle::havePsdTools() || !oracle::havePillow()) GTEST_SKIP() << "psd-tools or Pillow is not installed";
    const Kind kind = GetParam();
    const std::string mode = kind == Kind::Rgb ? "RGB" : kind == Kind::Rgba ? "RGBA" : "L";
    const std::string doc = oracle::scratchPath(std::string("pt_") + kindName(kind) + ".psd");
    // The fixed seed makes the picture repeatable. putdata wants a tuple per pixel for images with
    // several bands and a plain number for one band, hence the two branches.
    const std::string script =
        "import random; from PIL import Image; from psd_tools import PSDImage; random.seed(3);"
        "im = Image.new('" + mode + "', (37, 11));"
        "im.putdata([tuple(random.choice([0, 9, 200, 255]) for _ in im.getbands()) if len(im.getbands()) > 1 "
        "else random.choice([0, 9, 200, 255]) for _ in range(37 * 11)]);"
        "PSDImage.frompil(im).save('" + doc + "')";
    ASSERT_EQ(oracle::run("/usr/bin/python3 -c " + oracle::quote(script) + " 2>/dev/null"), 0);
    const Loaded l = loadFromDisk(doc);
    const auto decoded = oracle::decodeWith("pillow", doc);
    ASSERT_TRUE(decoded.has_value());
    // The 37 must stay equal to the width given to Image.new in the script.
    EXPECT_EQ(asOracleSees(kind, l.load, 37), decoded->pixels);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PsdToolsDocuments, testing::Values(Kind::Grey, Kind::Rgb, Kind::Rgba),
                         [](const testing::TestParamInfo<Kind> &i) { return std::string(kindName(i.param)); });

// Documents the module writes, opened by every reader.
struct WriteCase {
    Kind kind;
    Size size;
    // Only bitmap cases use this: it chooses whether bit 0 means black or white in the colour
    // table.
    bool entry0Black;
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << kindName(c.kind) << " " << c.size.w << "x" << c.size.h; }

// Builds random rows and a colour table for runSave. The grey palette is made by the kernel passed
// in, so that kernel has to outlive the image.
tk::SaveImage saveImageFor(tk::TestKernel &k, const WriteCase &c, std::mt19937 &rng) {
    tk::SaveImage img;
    img.width = c.size.w;
    img.height = c.size.h;
    const int depth = bitsPerPixelOf(c.kind);
    const int rowBytes = depth == 1 ? (c.size.w + 7) / 8 : c.size.w * depth / 8;
    // Rows are padded to a multiple of four bytes: 13 RGB pixels take 39 bytes and become 40. The
    // padding gets random bytes too, so padding mistaken for pixels would show.
    img.bytesPerLine = (rowBytes + 3) / 4 * 4;
    for (int y = 0; y < c.size.h; ++y) {
        Bytes row(static_cast<size_t>(img.bytesPerLine));
        uint8_t v = static_cast<uint8_t>(rng());
        // Each byte repeats the last value two times in three, which gives runs between changes.
        for (auto &b : row) b = rng() % 3 == 0 ? (v = static_cast<uint8_t>(rng())) : v;
        img.rows.push_back(row);
    }
    if (c.kind == Kind::Grey) img.palette = k.makeGreyRamp();
    // The values wrap at 256, so entry 100 gets 244, 44 and 155. As 5 and 3 are odd, no value
    // repeats within a component, and a shifted table cannot pass for the right one.
    for (int i = 0; i < 256; ++i)
        img.colorTable.entries[i] = FltColorEntry{static_cast<uint8_t>(i * 5), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), 0};
    if (c.kind == Kind::Bitmap) {
        // The two entries are always opposites: 0 and 255, or 255 and 0.
        const uint8_t zero = c.entry0Black ? 0 : 255;
        img.colorTable.entries[0] = FltColorEntry{zero, zero, zero, 0};
        img.colorTable.entries[1] = FltColorEntry{static_cast<uint8_t>(~zero), static_cast<uint8_t>(~zero), static_cast<uint8_t>(~zero), 0};
    }
    return img;
}

// What a viewer shows: bitmap pixels as 0 black / 255 white, indexed as
// indices, others as their samples.
Bytes expectedPixels(const WriteCase &c, const tk::SaveImage &img) {
    Bytes out;
    for (const Bytes &row : img.rows) {
        if (c.kind == Kind::Bitmap) {
            for (int x = 0; x < c.size.w; ++x) {
                // The bit is looked up in the colour table, so the same bits give opposite pixels
                // when entry 0 is black. Red stands for the grey level because all three
                // components are equal.
                const int bit = (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
                out.push_back(img.colorTable.entries[bit].red);
            }
        } else {
            out.insert(out.end(), row.begin(), row.begin() + c.size.w * bitsPerPixelOf(c.kind) / 8);
        }
    }
    return out;
}

class WrittenDocuments : public testing::TestWithParam<WriteCase> {};

TEST_P(WrittenDocuments, OpenInEveryReaderWithTheSamePixels) {
    const WriteCase &c = GetParam();
    // The seed leaves out entry0Black, so both 13x7 bitmap cases save the same bits and differ
    // only in their colour table.
    std::mt19937 rng(static_cast<unsigned>(c.size.w * 7 + c.size.h + static_cast<int>(c.kind)));
    tk::TestKernel k;
    const tk::SaveImage img = saveImageFor(k, c, rng);
    tk::SaveOptions o;
    o.depth = bitsPerPixelOf(c.kind);
    o.sourceBitsPerPixel = o.depth;
    ASSERT_EQ(tk::runSave("doc", img, o).status, FLT_SUCCESS);
    const std::string path = oracle::scratchPath(std::string("ours_") + kindName(c.kind) + (c.entry0Black ? "_b_" : "_") +
                                                 std::to_string(c.size.w) + "x" + std::to_string(c.size.h) + ".psd");
    oracle::writeFile(path, k.file("doc"));
    const Bytes expected = expectedPixels(c, img);
    int readers = 0;

    if (oracle::haveImageMagick() && c.kind != Kind::Indexed) {
        // ImageMagick 6.9 fails on indexed documents, its own among them.
        const auto im = oracle::decodeWithImageMagick(path, imageMagickMap(c.kind));
        // Fatal, because the optional is dereferenced on the next line.
        ASSERT_TRUE(im.has_value()) << "ImageMagick refused " << path;
        EXPECT_EQ(im->pixels, expected) << "ImageMagick";
        ++readers;
    }
    // psd-tools 1.9 sizes a bitmap row as width / 8 bytes rounded down, so it
    // refuses every packed bitmap wider than 8 pixels whose width is not a
    // multiple of 8, ImageMagick's own among them.
    const bool psdToolsReadsIt = c.kind != Kind::Bitmap || c.size.w < 8 || c.size.w % 8 == 0;
    for (const std::string reader : {"pillow", "psdtools"}) {
        // The conditional binds more loosely than ||, so the bitmap width limit applies to
        // psd-tools alone and Pillow is left out only when it is not installed.
        if (reader == "pillow" ? !oracle::havePillow() : !oracle::havePsdTools() || !psdToolsReadsIt) continue;
        const auto d = oracle::decodeWith(reader, path);
        ASSERT_TRUE(d.has_value()) << reader << " refused " << path;
        ++readers;
        if (c.kind == Kind::Indexed) {
            ASSERT_EQ(d->mode, "P") << reader;
            // The reader's palette is red, green, blue triples: entry 10 is bytes 30 to 32. It is
            // checked apart from the pixels because those are only indices.
            for (int i = 0; i < 256; ++i) {
                EXPECT_EQ(d->palette[static_cast<size_t>(3 * i)], img.colorTable.entries[i].red) << reader << i;
                EXPECT_EQ(d->palette[static_cast<size_t>(3 * i + 1)], img.colorTable.entries[i].green) << reader << i;
                EXPECT_EQ(d->palette[static_cast<size_t>(3 * i + 2)], img.colorTable.entries[i].blue) << reader << i;
            }
        }
        if (c.kind == Kind::Bitmap && reader == "pillow") {
            // Pillow shows bitmap documents inverted, whoever wrote them.
            Bytes inverted = expected;
            for (auto &b : inverted) b = static_cast<uint8_t>(255 - b);
            EXPECT_EQ(d->pixels, inverted) << reader;
        } else {
            EXPECT_EQ(d->pixels, expected) << reader;
        }
    }
    // One reader is enough for a verdict; with none the case is reported as skipped rather than
    // passed.
    if (readers == 0) GTEST_SKIP() << "no independent reader is installed";
}

std::vector<WriteCase> writeCases() {
    std::vector<WriteCase> cases;
    for (Kind k : {Kind::Bitmap, Kind::Grey, Kind::Indexed, Kind::Rgb})
        for (Size s : {Size{1, 1}, Size{3, 2}, Size{13, 7}, Size{64, 9}, Size{300, 20}}) cases.push_back({k, s, false});
    // Black as entry 0 is tried with a partly used second byte (13), a partly used single byte (4)
    // and full bytes (16). psd-tools takes part only in the last two.
    cases.push_back({Kind::Bitmap, {13, 7}, true});
    cases.push_back({Kind::Bitmap, {4, 3}, true});
    cases.push_back({Kind::Bitmap, {16, 3}, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, WrittenDocuments, testing::ValuesIn(writeCases()),
                         [](const testing::TestParamInfo<WriteCase> &i) {
                             // 13x7 bitmaps occur with both values of entry0Black, so the name
                             // must carry it: gtest does not accept duplicate parameter names.
                             return std::string(kindName(i.param.kind)) + (i.param.entry0Black ? "_entry0black_" : "_") +
                                    std::to_string(i.param.size.w) + "x" + std::to_string(i.param.size.h);
                         });

}  // namespace
