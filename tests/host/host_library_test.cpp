// The host library through its C interface, as another host uses it:
// descriptions and refusals, rows in each kind and as RGB, blocks and early
// stops, writes that replace a file only when whole, and documents on
// several threads at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "psdhost.h"
#include "tests/support/loaded_library.h"
#include "tests/support/oracle.h"
#include "tests/support/psd_builder.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

// The shared handle passed to each library call here that takes one, except in the unloading test,
// which loads a filter of its own and must close it.
PsdhostLibrary *library() { return tk::loadedLibrary(); }

// Gives back the path, since the library is handed file names and not bytes. Loops pass the same
// name again on purpose: the file then holds the latest document, which is read before the next
// one is written.
std::string written(const std::string &name, const Bytes &doc) {
    const std::string path = oracle::scratchPath("host_" + name);
    oracle::writeFile(path, doc);
    return path;
}

// A 5 x 3 document of the header's kind; plane c holds bytes c * 50 + i.
Bytes document(tk::DocHeader h) {
    // The header is taken by value, so the size set here never reaches the caller's copy.
    h.width = 5;
    h.height = 3;
    // A row is rounded up to whole bytes before it is multiplied by the three rows. At depth 1
    // that is (5 + 7) / 8 = 1 byte a row and 3 a plane; at depth 8 it is 15 a plane, at 16 it is
    // 30, at 32 it is 60.
    const size_t plane = static_cast<size_t>((h.depth * 5 + 7) / 8 * 3);
    std::vector<Bytes> planes;
    for (int c = 0; c < h.channels; ++c) {
        Bytes p(plane);
        // No value wraps for the headers used here: the highest is the fifth plane of the 16-bit
        // CMYK document with alpha, 4 * 50 + 29 = 229. Tests can therefore work out a sample from
        // its plane and position.
        for (size_t i = 0; i < plane; ++i) p[i] = static_cast<uint8_t>(c * 50 + i);
        planes.push_back(p);
    }
    return tk::rawDocument(h, planes);
}

// Leaves the width and height to document() or to the caller. Mode 2 is indexed and needs a
// palette: 768 bytes, as 256 reds, then 256 greens, then 256 blues. Entry i is 255 - i in each of
// the three, so index 5 is the grey 250.
tk::DocHeader header(int16_t mode, int16_t channels, int16_t depth) {
    tk::DocHeader h;
    h.mode = mode;
    h.channels = channels;
    h.depth = depth;
    if (mode == 2)
        for (int i = 0; i < 768; ++i) h.colorData.push_back(static_cast<uint8_t>(255 - i % 256));
    return h;
}

// One document and what describing it must give. The kind is compared only when the status is
// PSDHOST_OK, so refused cases carry 0 there; the mode is compared in both outcomes. The name
// doubles as the scratch file's name and the test's name.
struct DescribeCase {
    const char *name;
    Bytes doc;
    int32_t status;
    int32_t kind;
    const char *mode;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be shown as a dump of its raw bytes.
void PrintTo(const DescribeCase &c, std::ostream *os) { *os << c.name; }

class Describe : public testing::TestWithParam<DescribeCase> {};

// Runs once for each case in the table below. A success must give the kind and an empty message, a
// refusal a message of one line, and either way the colour mode's name as far as the header told
// it.
TEST_P(Describe, GivesTheKindOrTheRefusal) {
    const DescribeCase &c = GetParam();
    // psdhost_record makes a record the library accepts. One that is merely zeroed is refused as a
    // bad argument, as ArgumentsThatMakeNoSenseAreBadArguments shows.
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    char why[256];
    const std::string path = written(std::string(c.name) + ".psd", c.doc);
    EXPECT_EQ(psdhost_describe(library(), path.c_str(), nullptr, &d, why, sizeof why), c.status) << why;
    if (c.status == PSDHOST_OK) {
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.width, 5);
        // The buffer was not initialised above, so the empty string has to come from the library:
        // a success clears the message too.
        EXPECT_STREQ(why, "");
    } else {
        EXPECT_NE(std::strlen(why), 0u);
        EXPECT_EQ(std::strchr(why, '\n'), nullptr) << why;
    }
    // Compared for refusals as well. A depth of 24 or a cut file still names "RGB", because the
    // header could be read; a file that is no document leaves the name empty.
    EXPECT_STREQ(d.colour_mode, c.mode);
}

// Cuts a document after its first n bytes. It takes a copy, so the argument may be a temporary; an
// n past the end would pad with zeros instead of cutting.
Bytes prefix(Bytes doc, size_t n) {
    doc.resize(n);
    return doc;
}

// The 8-bit RGB header again, with the version number of a large document, whose layer section and
// packed row lengths are stored in wider fields.
tk::DocHeader version2() {
    tk::DocHeader h = header(3, 3, 8);
    h.version = 2;
    return h;
}

// The lambda at the end names each test after its case, so names must be unique and made of
// letters, digits and underscores. The "cut" case keeps 38 bytes: a header of 26 and three empty
// sections of 4 each, so the file ends just before the 2-byte compression field. CMYK of three
// channels is refused for its mode, and 32-bit samples are announced as 16-bit kinds.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Describe,
    testing::Values(DescribeCase{"bitmap", document(header(0, 1, 1)), PSDHOST_OK, PSDHOST_BITMAP, "bitmap"},
                    DescribeCase{"grey8", document(header(1, 1, 8)), PSDHOST_OK, PSDHOST_GREY8, "greyscale"},
                    DescribeCase{"grey16", document(header(1, 1, 16)), PSDHOST_OK, PSDHOST_GREY16, "greyscale"},
                    DescribeCase{"indexed", document(header(2, 1, 8)), PSDHOST_OK, PSDHOST_INDEXED, "indexed"},
                    DescribeCase{"rgb", document(header(3, 3, 8)), PSDHOST_OK, PSDHOST_RGB, "RGB"},
                    DescribeCase{"rgba", document(header(3, 4, 8)), PSDHOST_OK, PSDHOST_RGBA, "RGB"},
                    DescribeCase{"cmyk", document(header(4, 4, 8)), PSDHOST_OK, PSDHOST_RGB, "CMYK"},
                    DescribeCase{"cmyk_of_three_channels", document(header(4, 3, 8)), PSDHOST_COLOUR_MODE, 0, "CMYK"},
                    DescribeCase{"lab", document(header(9, 3, 8)), PSDHOST_OK, PSDHOST_RGB, "Lab"},
                    DescribeCase{"duotone", document(header(8, 1, 8)), PSDHOST_OK, PSDHOST_GREY8, "duotone"},
                    DescribeCase{"multichannel", document(header(7, 2, 16)), PSDHOST_OK, PSDHOST_GREY16, "multichannel"},
                    DescribeCase{"large", document(version2()), PSDHOST_OK, PSDHOST_RGB, "RGB"},
                    DescribeCase{"rgb16", document(header(3, 3, 16)), PSDHOST_OK, PSDHOST_RGB16, "RGB"},
                    DescribeCase{"rgb32", document(header(3, 3, 32)), PSDHOST_OK, PSDHOST_RGB16, "RGB"},
                    DescribeCase{"grey32", document(header(1, 1, 32)), PSDHOST_OK, PSDHOST_GREY16, "greyscale"},
                    DescribeCase{"rgb24", document(header(3, 3, 24)), PSDHOST_UNSUPPORTED, 0, "RGB"},
                    DescribeCase{"text", Bytes(40, 'x'), PSDHOST_NOT_A_DOCUMENT, 0, ""},
                    DescribeCase{"cut", prefix(document(header(3, 3, 8)), 38), PSDHOST_DAMAGED, 0, "RGB"}),
    [](const testing::TestParamInfo<DescribeCase> &i) { return std::string(i.param.name); });

// Two ways a path can fail to open, with one status for both. The message is checked after the
// second call, which reuses the buffer, so the text compared is the folder's.
TEST(HostLibrary, AMissingFileOrAFolderCannotBeOpened) {
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    char why[256];
    EXPECT_EQ(psdhost_describe(library(), "/nonexistent/x.psd", nullptr, &d, why, sizeof why), PSDHOST_CANNOT_OPEN);
    EXPECT_EQ(psdhost_describe(library(), oracle::scratchDir().c_str(), nullptr, &d, why, sizeof why), PSDHOST_CANNOT_OPEN);
    EXPECT_STREQ(why, "is a folder");
}

// Every block the read hands over, in order.
struct Received {
    // Copies of the rows, one entry each, so that they can be compared after the read has ended.
    std::vector<Bytes> rows;
    std::vector<int32_t> blockSizes;
    int32_t stopAfter = -1;  // blocks; -1 never
};

// The block callback behind readInto(). It returns nonzero to go on and 0 to stop, and checks that
// each block starts where the last one ended. The Received must therefore be fresh for each read:
// rows left from an earlier one would make the first block look misplaced.
int receive(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t rowBytes) {
    auto &r = *static_cast<Received *>(user);
    EXPECT_EQ(first, static_cast<int32_t>(r.rows.size()));
    // Row i of the block covers bytes i * rowBytes up to (i + 1) * rowBytes; rows follow one
    // another without a gap.
    for (int32_t i = 0; i < count; ++i) r.rows.emplace_back(rows + i * rowBytes, rows + (i + 1) * rowBytes);
    r.blockSizes.push_back(count);
    // The block is stored before the answer is given, so the one that stops the read is kept. With
    // stopAfter 1, one block is recorded, 1 < 1 is false, and the read ends holding that block.
    return r.stopAfter < 0 || static_cast<int32_t>(r.blockSizes.size()) < r.stopAfter;
}

// Reads a file under the default limits into r and returns the status. The description goes into d
// where one is given; the message is dropped, so tests that check the wording call the library
// themselves.
int32_t readInto(const std::string &path, uint32_t flags, int32_t block, Received &r, PsdhostDocument *d = nullptr) {
    char why[256];
    return psdhost_read(library(), path.c_str(), nullptr, flags, block, receive, &r, d, why, sizeof why);
}

// 16-bit transparency reaches hosts that ask for it; a host built before
// it was delivered keeps getting the rows it got, the alpha left out and
// said to be, whatever the description or the read.
TEST(HostLibrary, SixteenBitTransparencyIsDeliveredWhenAskedFor) {
    // The expected sizes are for rows 5 pixels wide at 2 bytes a sample: RGB16 takes 5 * 3 * 2 =
    // 30 bytes and RGBA16 40, GREY16 takes 10 and grey with alpha 20. CMYK with alpha comes out as
    // RGB, so its sizes match those of the RGB document.
    struct Case {
        const char *name;
        int16_t mode, channels;
        int32_t without, with, rowBytes, withRowBytes;
    };
    for (const Case &c : {Case{"rgba16", 3, 4, PSDHOST_RGB16, PSDHOST_RGBA16, 30, 40},
                          Case{"grey_alpha16", 1, 2, PSDHOST_GREY16, PSDHOST_GREY_ALPHA16, 10, 20},
                          Case{"cmyk_alpha16", 4, 5, PSDHOST_RGB16, PSDHOST_RGBA16, 30, 40}}) {
        SCOPED_TRACE(c.name);
        const std::string path = written(std::string(c.name) + ".psd", document(header(c.mode, c.channels, 16)));
        PsdhostDocument d = psdhost_record<PsdhostDocument>();
        char why[256];
        ASSERT_EQ(psdhost_describe(library(), path.c_str(), nullptr, &d, why, sizeof why), PSDHOST_OK) << why;
        // A description takes no flags, so it announces the kind an unflagged read gives. The
        // separate alpha16_kind tells the host what it would get by asking for the alpha.
        EXPECT_EQ(d.kind, c.without);
        EXPECT_EQ(d.transparency, PSDHOST_NOT_DELIVERED);
        EXPECT_EQ(d.alpha16_kind, c.with);
        for (const bool asked : {false, true}) {
            Received r;
            PsdhostDocument read = psdhost_record<PsdhostDocument>();
            // A block of 3 is the document's whole height, so the rows arrive in one call.
            ASSERT_EQ(readInto(path, asked ? PSDHOST_READ_ALPHA16 : 0, 3, r, &read), PSDHOST_OK);
            EXPECT_EQ(read.kind, asked ? c.with : c.without);
            // The document's colours are darker than any matting over white leaves.
            EXPECT_EQ(read.transparency, asked ? PSDHOST_STORED_AS_IS : PSDHOST_NOT_DELIVERED);
            ASSERT_EQ(r.rows.size(), 3u);
            EXPECT_EQ(r.rows[0].size(), static_cast<size_t>(asked ? c.withRowBytes : c.rowBytes));
            Received rgb;
            // The RGB flag brings the samples down to 8 bits, yet the alpha still depends on the
            // other flag: 5 * 4 = 20 bytes a row with it, 5 * 3 = 15 without.
            ASSERT_EQ(readInto(path, PSDHOST_READ_RGB | (asked ? PSDHOST_READ_ALPHA16 : 0), 3, rgb, &read), PSDHOST_OK);
            EXPECT_EQ(read.kind, asked ? PSDHOST_RGBA : PSDHOST_RGB);
            EXPECT_EQ(rgb.rows[0].size(), asked ? 20u : 15u);
        }
    }
}

// A large document (version 2) of every kind the filter reads, raw and
// with 4-byte row lengths, reads as the same document of version 1 does.
TEST(HostLibrary, LargeDocumentsReadAsTheirVersionOneTwins) {
    struct Kind {
        int16_t mode, channels, depth;
    };
    // Each kind is built twice from the same planes and differs in the version alone, so a
    // difference in the rows read back comes from how the larger layout is parsed.
    for (const Kind &k : {Kind{0, 1, 1}, Kind{1, 1, 8}, Kind{1, 1, 16}, Kind{2, 1, 8}, Kind{3, 3, 8}, Kind{3, 4, 8}}) {
        for (const bool packed : {false, true}) {
            SCOPED_TRACE(std::to_string(k.mode) + "/" + std::to_string(k.channels) + "/" + std::to_string(k.depth) +
                         (packed ? " packed" : " raw"));
            tk::DocHeader h = header(k.mode, k.channels, k.depth);
            // A width that is no multiple of 8 leaves a bitmap row with spare bits: 37 pixels take
            // (37 + 7) / 8 = 5 bytes, 3 bits of which are no pixels.
            h.width = 37;
            h.height = 5;
            h.compression = packed ? 1 : 0;
            const int64_t rowLength = (int64_t{k.depth} * h.width + 7) / 8;
            std::vector<Bytes> planes;
            std::vector<std::vector<Bytes>> rows;
            for (int c = 0; c < k.channels; ++c) {
                Bytes plane(static_cast<size_t>(rowLength * h.height));
                // The values wrap at 256, which does no harm: both versions are made from the same
                // planes.
                for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(c * 71 + i * 13);
                planes.push_back(plane);
                rows.emplace_back();
                // Rows are packed one at a time, as the format stores a packed length for each row
                // of each channel.
                for (int32_t r = 0; r < h.height; ++r) rows.back().push_back(tk::literalPackets(tk::rowOf(plane, rowLength, r)));
            }
            // Works on a copy of the header, so the second document does not inherit the first
            // one's version. Planes and packed rows are shared by both.
            const auto make = [&](int16_t version) {
                tk::DocHeader v = h;
                v.version = version;
                return packed ? tk::packedDocument(v, rows) : tk::rawDocument(v, planes);
            };
            Received small, large;
            PsdhostDocument ds = psdhost_record<PsdhostDocument>(), dl = psdhost_record<PsdhostDocument>();
            // Blocks of 2 over 5 rows end in a short block of one row, so both reads also cover an
            // uneven end.
            ASSERT_EQ(readInto(written("twin1.psd", make(1)), 0, 2, small, &ds), PSDHOST_OK);
            ASSERT_EQ(readInto(written("twin2.psb", make(2)), 0, 2, large, &dl), PSDHOST_OK);
            EXPECT_EQ(dl.kind, ds.kind);
            EXPECT_EQ(large.rows, small.rows);
        }
    }
}

// A large document whose image data lies past 4 GiB (a layer section of
// 5 GiB, a hole in a sparse file) reads at 64-bit positions, raw and
// packed, as the same document does with its data near the start.
TEST(HostLibrary, ImageDataPastFourGibibytesIsReadWhereItIs) {
    // The same document is built twice: once as it is, and once with a layer section of 5 GiB put
    // in front of its image data. Both must give the same rows, raw and packed.
    tk::DocHeader h = header(3, 3, 8);
    h.version = 2;
    h.width = 37;
    h.height = 6;
    std::vector<Bytes> planes(3, Bytes(37 * 6));
    std::vector<std::vector<Bytes>> rows(3);
    for (size_t c = 0; c < 3; ++c) {
        for (size_t i = 0; i < planes[c].size(); ++i) planes[c][i] = static_cast<uint8_t>(c * 59 + i * 7);
        for (int32_t r = 0; r < h.height; ++r) rows[c].push_back(tk::literalPackets(tk::rowOf(planes[c], 37, r)));
    }
    // 5 GiB is 0x140000000, past the 0xFFFFFFFF a 32-bit position can hold. A reader that cut
    // positions to 32 bits would land 1 GiB into the section instead.
    constexpr uint64_t kLayers = 5ull << 30;
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "raw");
        h.compression = packed ? 1 : 0;
        const Bytes near = packed ? tk::packedDocument(h, rows) : tk::rawDocument(h, planes);
        // The layer section's 8-byte length follows the header, the colour
        // data's length and the resources' (both empty).
        const size_t lengthAt = 26 + 4 + 4;
        // Makes sure that offset 34 really holds the empty layer length before the front is cut
        // there. If the builder's layout changed, the test would stop here and not write a
        // malformed file.
        ASSERT_EQ(Bytes(near.begin() + lengthAt, near.begin() + lengthAt + 8), Bytes(8, 0));
        const std::string far = oracle::scratchPath("far.psb");
        FILE *f = std::fopen(far.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        Bytes front(near.begin(), near.begin() + lengthAt);
        // The length goes in with its highest byte first, as the format stores numbers: 00 00 00
        // 01 40 00 00 00.
        for (int b = 7; b >= 0; --b) front.push_back(static_cast<uint8_t>(kLayers >> (8 * b)));
        std::fwrite(front.data(), 1, front.size(), f);
        // Seeking past the end and writing there leaves a hole that takes next to no disk space on
        // file systems with sparse files. The hole reads as zeros and stands for the layer
        // section's content.
        ASSERT_EQ(fseeko(f, static_cast<off_t>(kLayers), SEEK_CUR), 0);
        // What follows the 8 length bytes in the small document, the compression field and the
        // image data, goes after the hole unchanged.
        std::fwrite(near.data() + lengthAt + 8, 1, near.size() - lengthAt - 8, f);
        ASSERT_EQ(std::fclose(f), 0);
        Received atFar, atNear;
        ASSERT_EQ(readInto(far, 0, 2, atFar), PSDHOST_OK);
        ASSERT_EQ(readInto(written("near.psb", near), 0, 2, atNear), PSDHOST_OK);
        EXPECT_EQ(atFar.rows, atNear.rows);
        EXPECT_EQ(atFar.rows.size(), 6u);
        // Removed in each round, as the file counts as more than 5 GiB for anything that reads or
        // copies the folder by its size.
        std::remove(far.c_str());
    }
}

// A large document's hostile lengths cost nothing: a table or rows that
// reach past the file are refused before any row.
TEST(HostLibrary, ALargeDocumentCutShortIsRefusedAsDamaged) {
    // The document is packed, so its table of row lengths comes before the rows and is whole here;
    // the rows it promises are not.
    tk::DocHeader h = header(3, 3, 8);
    h.version = 2;
    h.width = 40;
    h.height = 30;
    h.compression = 1;
    std::vector<std::vector<Bytes>> rows(3);
    for (auto &channel : rows)
        for (int32_t r = 0; r < h.height; ++r) channel.push_back(tk::literalPackets(Bytes(40, 9)));
    Bytes doc = tk::packedDocument(h, rows);
    // Each packed row holds at least its 40 literal bytes, so the cut reaches no further than the
    // last three rows of the last channel. The rows before them are whole, and still none may be
    // handed over.
    doc.resize(doc.size() - 100);
    Received r;
    EXPECT_EQ(readInto(written("cut.psb", doc), 0, 4, r), PSDHOST_DAMAGED);
    EXPECT_TRUE(r.rows.empty());
}

// Three documents, each read in its own kind, as RGB, or both, with blocks smaller than the
// height, uneven to it and larger than it.
TEST(HostLibrary, RowsComeInTheDocumentsOwnKindAndAsRgb) {
    // 16-bit grey in the machine's order: plane bytes 0,1 make sample 0x0001.
    Received grey16;
    ASSERT_EQ(readInto(written("g16.psd", document(header(1, 1, 16))), 0, 1, grey16), PSDHOST_OK);
    ASSERT_EQ(grey16.rows.size(), 3u);
    uint16_t first = 0;
    // Copied out as a number and not compared byte by byte, so the check holds for the machine's
    // own byte order. The file stores the high byte first.
    std::memcpy(&first, grey16.rows[0].data(), 2);
    EXPECT_EQ(first, 0x0001);
    // Indexed as RGB through its palette (entry i is 255 - i in each plane).
    Received indexed;
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    ASSERT_EQ(readInto(written("idx.psd", document(header(2, 1, 8))), PSDHOST_READ_RGB, 2, indexed, &d), PSDHOST_OK);
    EXPECT_EQ(d.kind, PSDHOST_RGB);
    // Three rows in blocks of 2 arrive as 2 and then 1: the last block is short and not padded.
    EXPECT_EQ(indexed.blockSizes, (std::vector<int32_t>{2, 1}));
    ASSERT_EQ(indexed.rows[1].size(), 15u);
    // Row 1 starts with the plane's sixth byte, index 5, and entry 5 of the palette is 250.
    EXPECT_EQ(indexed.rows[1][0], 255 - 5);
    // A bitmap's bits as they are (1 is black), and as black and white.
    tk::DocHeader h = header(0, 1, 1);
    h.width = 5;
    h.height = 3;
    // One byte a row, of which the top five bits are pixels: 0x08 is 00001, 0x88 is 10001 and 0xF8
    // is 11111.
    const std::string bitmap = written("bits.psd", tk::rawDocument(h, {Bytes{0x08, 0x88, 0xF8}}));
    Received bits, rgb;
    ASSERT_EQ(readInto(bitmap, 0, 8, bits), PSDHOST_OK);
    ASSERT_EQ(readInto(bitmap, PSDHOST_READ_RGB, 8, rgb), PSDHOST_OK);
    EXPECT_EQ(bits.rows[1], Bytes{0x88});
    // Row 1 is 10001, so its first pixel is black and its second white. Byte 12 below is the red
    // of the fifth pixel, black again.
    EXPECT_EQ(Bytes(rgb.rows[1].begin(), rgb.rows[1].begin() + 6), (Bytes{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(rgb.rows[1][12], 0);
}

// The first half stops a read after one block and gets a status of its own for it. The second
// reads one matted document with its white taken out and then as stored.
TEST(HostLibrary, ACallbackStopsTheReadAndMatteIsTakenOutWhereItWasPut) {
    Received stopped;
    stopped.stopAfter = 1;
    EXPECT_EQ(readInto(written("stop.psd", document(header(3, 3, 8))), 0, 1, stopped), PSDHOST_STOPPED);
    EXPECT_EQ(stopped.rows.size(), 1u);
    // Every pixel 200, 160, 255 at alpha 128, over white: 145, 65, 255.
    tk::DocHeader h = header(3, 4, 8);
    h.width = 2;
    h.height = 1;
    // Alpha 128 leaves 127 of white in each colour. Taking it out gives (200 - 127) * 255 / 128 =
    // 145.4, (160 - 127) * 255 / 128 = 65.7 and (255 - 127) * 255 / 128 = 255, which the rows
    // below hold as 145, 65 and 255.
    const std::string matted = written("matted.psd", tk::rawDocument(h, {Bytes(2, 200), Bytes(2, 160), Bytes(2, 255), Bytes(2, 128)}));
    Received plain, kept;
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    ASSERT_EQ(readInto(matted, PSDHOST_READ_RGB, 4, plain, &d), PSDHOST_OK);
    EXPECT_EQ(d.transparency, PSDHOST_MATTED_OVER_WHITE);
    EXPECT_EQ(plain.rows[0], (Bytes{145, 65, 255, 128, 145, 65, 255, 128}));
    // With the keep flag the stored colours come through untouched, and the alpha is the same in
    // both reads.
    ASSERT_EQ(readInto(matted, PSDHOST_READ_KEEP_MATTE, 4, kept), PSDHOST_OK);
    EXPECT_EQ(kept.rows[0], (Bytes{200, 160, 255, 128, 200, 160, 255, 128}));
}

// What fillRow() needs to know: the kind chooses the pattern and rowBytes says how much of the row
// to fill. It must outlive the write, which is given a pointer to it.
struct Source {
    int32_t kind, width;
    size_t rowBytes;
};

// The row callback for writes: it fills row y and returns 1 to go on. The bytes depend on y and
// the Source alone, so a test can call it again to work out what a row must hold.
int fillRow(void *user, int32_t y, uint8_t *row) {
    const auto &s = *static_cast<Source *>(user);
    // A bitmap row repeats one byte, 0xA5 ^ y, so row 2 is all 0xA7. The other kinds count up by 7
    // from y, so swapped rows or shifted pixels would show.
    for (size_t i = 0; i < s.rowBytes; ++i) row[i] = static_cast<uint8_t>(s.kind == PSDHOST_BITMAP ? 0xA5 ^ y : i * 7 + y);
    return 1;
}

// Writes 9 x 4 pixels of each kind, reads the file back without flags and compares row 2 with what
// the callback produced.
TEST(HostLibrary, WritesEveryKindADocumentHoldsAndReadsItBack) {
    // Two entries of three bytes. The palette is handed over for each kind, and the kinds that
    // have none accept it. Row 2 of the indexed document holds 2, 9, 16 and so on, past the two
    // entries, and must come back unchanged.
    const uint8_t palette[6] = {10, 20, 30, 40, 50, 60};
    struct Case {
        int32_t kind;
        size_t rowBytes;
    };
    // Bytes for nine pixels: a bitmap needs (9 + 7) / 8 = 2, grey and indexed 9, RGB 27.
    for (const Case &c : {Case{PSDHOST_BITMAP, 2}, Case{PSDHOST_GREY8, 9}, Case{PSDHOST_INDEXED, 9}, Case{PSDHOST_RGB, 27}}) {
        SCOPED_TRACE(c.kind);
        Source s{c.kind, 9, c.rowBytes};
        const std::string path = oracle::scratchPath("host_written_" + std::to_string(c.kind) + ".psd");
        char why[256];
        ASSERT_EQ(psdhost_write(library(), path.c_str(), nullptr, 9, 4, c.kind, palette, 2, fillRow, &s, why, sizeof why), PSDHOST_OK)
            << why;
        Received back;
        PsdhostDocument d = psdhost_record<PsdhostDocument>();
        ASSERT_EQ(readInto(path, 0, 4, back, &d), PSDHOST_OK);
        EXPECT_EQ(d.kind, c.kind);
        ASSERT_EQ(back.rows.size(), 4u);
        Bytes expected(c.rowBytes);
        fillRow(&s, 2, expected.data());
        if (c.kind == PSDHOST_BITMAP) {
            // Nine pixels: the second byte's high bit alone is a pixel.
            back.rows[2][1] &= 0x80;
            expected[1] &= 0x80;
        }
        EXPECT_EQ(back.rows[2], expected);
    }
}

// Gives two rows and refuses the third, so the write fails after it has begun. It leaves the row's
// bytes alone, which is enough here because no written pixel is looked at.
int failRow(void *, int32_t y, uint8_t *) { return y < 2; }

// A write that stops midway must leave the earlier file byte for byte and no temporary file
// behind. The two refused requests after it, RGBA and indexed without a palette, go through the
// same cleanup check.
TEST(HostLibrary, AFailedWriteKeepsTheFileThatWasThere) {
    const std::string path = oracle::scratchPath("host_kept.psd");
    oracle::writeFile(path, Bytes(100, 'k'));
    char why[256];
    EXPECT_EQ(psdhost_write(library(), path.c_str(), nullptr, 9, 4, PSDHOST_GREY8, nullptr, 0, failRow, nullptr, why, sizeof why),
              PSDHOST_STOPPED);
    EXPECT_EQ(oracle::readFile(path), Bytes(100, 'k'));
    EXPECT_EQ(psdhost_write(library(), path.c_str(), nullptr, 9, 4, PSDHOST_RGBA, nullptr, 0, failRow, nullptr, why, sizeof why),
              PSDHOST_BAD_ARGUMENT);
    EXPECT_EQ(psdhost_write(library(), path.c_str(), nullptr, 9, 4, PSDHOST_INDEXED, nullptr, 0, failRow, nullptr, why, sizeof why),
              PSDHOST_BAD_ARGUMENT);
    Bytes listing;
    // grep -c prints 0 but exits with 1 when nothing matches; "|| true" keeps that from counting
    // as a failed command. The whole scratch folder is listed, so a temporary file left there by
    // another write would be counted too.
    oracle::run("ls " + oracle::quote(oracle::scratchDir()) + " | grep -c tmp- || true", &listing);
    EXPECT_EQ(std::string(listing.begin(), listing.end()), "0\n");
}

TEST(HostLibrary, SaysItsVersionAndWhatEachStatusMeans) {
    EXPECT_STREQ(psdhost_version(), PSDHOST_VERSION_STRING);
    std::vector<std::string> texts;
    // Walks the codes as consecutive numbers from PSDHOST_OK to PSDHOST_NO_MEMORY. A status added
    // after the last one needs this bound moved, or its text goes unchecked.
    for (int32_t status = PSDHOST_OK; status <= PSDHOST_NO_MEMORY; ++status) texts.push_back(psdhost_status_text(status));
    std::vector<std::string> distinct = texts;
    // std::unique finds only neighbouring duplicates, so the texts are sorted first. It returns
    // the end when no two are the same.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_STREQ(psdhost_status_text(PSDHOST_LIMIT), "beyond the pixel or side limits");
    EXPECT_STREQ(psdhost_status_text(999), "an unknown status");
}

// Takes any block and asks for more, for reads whose rows do not matter.
int keepRows(void *, const uint8_t *, int32_t, int32_t, size_t) { return 1; }

// Requests that make no sense are refused as such, before any work.
TEST(HostLibrary, ArgumentsThatMakeNoSenseAreBadArguments) {
    const std::string path = written("args.psd", document(header(3, 3, 8)));
    char why[256];
    for (const int32_t block : {0, -5})
        EXPECT_EQ(psdhost_read(library(), path.c_str(), nullptr, 0, block, keepRows, nullptr, nullptr, why, sizeof why),
                  PSDHOST_BAD_ARGUMENT);
    // A flag bit the library does not know is refused and not ignored, so a host finds out that
    // what it asked for will not happen.
    EXPECT_EQ(psdhost_read(library(), path.c_str(), nullptr, 1u << 20, 1, keepRows, nullptr, nullptr, why, sizeof why),
              PSDHOST_BAD_ARGUMENT);
    Source s{PSDHOST_GREY8, 9, 9};
    // Zero and a negative number are tried as the width and then as the height, each beside a
    // valid 4.
    for (const int32_t side : {0, -5}) {
        EXPECT_EQ(psdhost_write(library(), oracle::scratchPath("bad.psd").c_str(), nullptr, side, 4, PSDHOST_GREY8,
                                nullptr, 0, fillRow, &s, why, sizeof why),
                  PSDHOST_BAD_ARGUMENT);
        EXPECT_EQ(psdhost_write(library(), oracle::scratchPath("bad.psd").c_str(), nullptr, 4, side, PSDHOST_GREY8,
                                nullptr, 0, fillRow, &s, why, sizeof why),
                  PSDHOST_BAD_ARGUMENT);
    }
    // Zeroed, so its size field says 0, and the library has no room it may write to. The limits
    // below are refused for the same reason.
    PsdhostDocument unsized{};
    EXPECT_EQ(psdhost_describe(library(), path.c_str(), nullptr, &unsized, why, sizeof why), PSDHOST_BAD_ARGUMENT);
    PsdhostLimits limits{};
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    EXPECT_EQ(psdhost_describe(library(), path.c_str(), &limits, &d, why, sizeof why), PSDHOST_BAD_ARGUMENT);
}

// A record is written no further than the size its caller gave.
TEST(HostLibrary, RecordsAreFilledNoFurtherThanTheirSize) {
    // The guard bytes come straight after the record, with no padding between, since a byte array
    // needs no alignment. A write past the record would land in them.
    struct Guarded {
        PsdhostDocument d;
        uint8_t after[64];
    } g;
    // The whole struct is filled with a pattern first and the record's size is set by hand. The
    // pattern in the other fields is what a caller that clears nothing would leave there.
    std::memset(&g, 0xAA, sizeof g);
    g.d.size = sizeof g.d;
    // Passes no message buffer and a size of 0, which a caller may do when it wants the status
    // alone.
    ASSERT_EQ(psdhost_describe(library(), written("sized.psd", document(header(1, 1, 8))).c_str(), nullptr, &g.d,
                               nullptr, 0),
              PSDHOST_OK);
    EXPECT_EQ(g.d.width, 5);
    EXPECT_EQ(g.d.size, sizeof g.d);
    EXPECT_EQ(std::count(g.after, g.after + sizeof g.after, 0xAA), static_cast<long>(sizeof g.after));
}

// The library's limits apply to writes as to reads, in its own words; the
// record says which limit it was.
TEST(HostLibrary, LimitsApplyToWritesAndSayWhichWithoutAnyProgramsOptions) {
    char why[256];
    // Its rowBytes match the 40,000 pixels, so the callback would fit the row if it were asked for
    // one.
    Source s{PSDHOST_GREY8, 40000, 40000};
    EXPECT_EQ(psdhost_write(library(), oracle::scratchPath("wide.psd").c_str(), nullptr, 40000, 2, PSDHOST_GREY8,
                            nullptr, 0, fillRow, &s, why, sizeof why),
              PSDHOST_LIMIT);
    EXPECT_NE(std::string(why).find("30,000"), std::string::npos) << why;
    EXPECT_EQ(std::string(why).find("--"), std::string::npos) << why;
    PsdhostLimits small = psdhost_record<PsdhostLimits>();
    psdhost_default_limits(&small);
    // With room for 10 pixels, the 9 x 4 write has 36 and the 5 x 3 document 15, so both go over.
    // The other limits keep their defaults.
    small.max_pixels = 10;
    EXPECT_EQ(psdhost_write(library(), oracle::scratchPath("small.psd").c_str(), &small, 9, 4, PSDHOST_GREY8, nullptr,
                            0, fillRow, &s, why, sizeof why),
              PSDHOST_LIMIT);
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    EXPECT_EQ(psdhost_describe(library(), written("limited.psd", document(header(3, 3, 8))).c_str(), &small, &d, why,
                               sizeof why),
              PSDHOST_LIMIT);
    EXPECT_EQ(d.limit, PSDHOST_PIXEL_LIMIT);
    EXPECT_EQ(std::string(why).find("--"), std::string::npos) << why;
}

// The description names the profile and the resolution, and hands the
// profile's bytes over where the caller gives room for them.
TEST(HostLibrary, DescribesTheProfileAndTheResolution) {
    const std::string doc = std::string(PSD_CORPUS_DIR) + "/psd-tools/layer_comps.psd";
    // An empty result is taken to mean that the corpus is not there; the test is then skipped and
    // not failed.
    if (oracle::readFile(doc).empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    std::vector<uint8_t> room(4096, 0xEE);
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    // The caller lends the buffer and says how much it holds. The 0xEE filling shows afterwards
    // which bytes were written.
    d.profile = room.data();
    d.profile_capacity = static_cast<uint32_t>(room.size());
    ASSERT_EQ(psdhost_describe(library(), doc.c_str(), nullptr, &d, nullptr, 0), PSDHOST_OK);
    EXPECT_STREQ(d.profile_name, "Adobe RGB (1998)");
    EXPECT_STREQ(d.document_profile_name, "Adobe RGB (1998)");
    EXPECT_EQ(d.document_profile_size, 560u);
    EXPECT_EQ(d.profile_is_srgb, 0);
    ASSERT_EQ(d.profile_size, 560u);
    // The record still points at the caller's own buffer: the library fills it and does not put
    // memory of its own in its place.
    EXPECT_EQ(d.profile, room.data());
    // An ICC profile starts with its own size and has "acsp" at byte 36.
    EXPECT_EQ((room[0] << 24 | room[1] << 16 | room[2] << 8 | room[3]), 560);
    EXPECT_EQ(std::string(room.begin() + 36, room.begin() + 40), "acsp");
    // The first byte after the profile's 560 keeps the filling, so nothing was written past its
    // end.
    EXPECT_EQ(room[560], 0xEE);
    EXPECT_DOUBLE_EQ(d.resolution_x, 72.0);
    EXPECT_DOUBLE_EQ(d.resolution_y, 72.0);
    // With room for 100 bytes nothing is copied, not even a part, and the call still succeeds. The
    // size reported is the full 560, so a caller can make room and ask again.
    std::vector<uint8_t> small(100, 0xEE);
    PsdhostDocument s = psdhost_record<PsdhostDocument>();
    s.profile = small.data();
    s.profile_capacity = static_cast<uint32_t>(small.size());
    ASSERT_EQ(psdhost_describe(library(), doc.c_str(), nullptr, &s, nullptr, 0), PSDHOST_OK);
    EXPECT_EQ(s.profile_size, 560u);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), 100);
}

// The limits name the press profile of a CMYK document without one of its
// own: "" the formula, exactly; a file that is no CMYK profile refuses it
// as a bad argument; null the default, the same as naming the default's
// file, where it is installed. The record names the document's own
// profile apart from the picture's: none here.
TEST(HostLibrary, TheLimitsNameTheCmykPressProfile) {
    const std::string path = written("cmyk_press.psd", document(header(4, 4, 8)));
    const std::string notAProfile = written("not_a_profile.icc", Bytes{'n', 'o'});
    // Reads the same document with one profile setting. The limits are made afresh each time, so
    // one setting cannot leak into the next, and the message is copied out for the caller to print
    // or search.
    const auto readWith = [&](const char *profile, Received &r, PsdhostDocument &d, std::string &why) {
        PsdhostLimits limits = psdhost_record<PsdhostLimits>();
        psdhost_default_limits(&limits);
        EXPECT_EQ(limits.cmyk_profile, nullptr);
        limits.cmyk_profile = profile;
        char text[256] = {};
        const int32_t status = psdhost_read(library(), path.c_str(), &limits, 0, 3, receive, &r, &d, text, sizeof text);
        why = text;
        return status;
    };
    Received formula;
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    std::string why;
    ASSERT_EQ(readWith("", formula, d, why), PSDHOST_OK) << why;
    ASSERT_EQ(formula.rows.size(), 3u);
    for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) {
            // Plane c holds c * 50 + x in the first row and black is plane 3, so 150 + x. The
            // bytes are stored inverted, 255 for no ink, so the formula is a plain product, and
            // adding 127 rounds it to the nearest. For x = 0 and c = 1 that is (50 * 150 + 127) /
            // 255 = 29.
            const uint32_t ink = static_cast<uint32_t>(c * 50 + x), black = static_cast<uint32_t>(150 + x);
            EXPECT_EQ(formula.rows[0][static_cast<size_t>(x * 3 + c)], (ink * black + 127) / 255) << x << " " << c;
        }
    EXPECT_NE(std::string(d.notes).find("(1 - c)(1 - k)"), std::string::npos) << d.notes;
    EXPECT_STREQ(d.document_profile_name, "");
    EXPECT_EQ(d.document_profile_size, 0u);
    Received refused;
    EXPECT_EQ(readWith(notAProfile.c_str(), refused, d, why), PSDHOST_BAD_ARGUMENT);
    EXPECT_NE(why.find("CMYK profile"), std::string::npos) << why;
    EXPECT_TRUE(refused.rows.empty());
    // The checks of the formula and of the refusal above need no installed profile and have run by
    // now; the comparisons below do need one.
    if (access(PSD_CMYK_PRESS_PROFILE, R_OK) != 0) GTEST_SKIP() << PSD_CMYK_PRESS_PROFILE << " is not installed";
    Received byDefault, named;
    ASSERT_EQ(readWith(nullptr, byDefault, d, why), PSDHOST_OK) << why;
    EXPECT_NE(std::string(d.notes).find("press profile 'Artifex CMYK SWOP Profile'"), std::string::npos) << d.notes;
    ASSERT_EQ(readWith(PSD_CMYK_PRESS_PROFILE, named, d, why), PSDHOST_OK) << why;
    EXPECT_EQ(byDefault.rows, named.rows);
    // Guards against a default that quietly falls back to the formula, which the comparison with
    // the named profile alone might not show.
    EXPECT_NE(byDefault.rows, formula.rows);
}

TEST(HostLibrary, AHostThatHasTheRowsItWantsStopsWithoutAnError) {
    const std::string path = written("enough.psd", document(header(3, 3, 8)));
    Received r;
    // The same stop gives PSDHOST_STOPPED without the flag, as
    // ACallbackStopsTheReadAndMatteIsTakenOutWhereItWasPut checks.
    r.stopAfter = 1;
    EXPECT_EQ(readInto(path, PSDHOST_READ_STOP_IS_OK, 1, r), PSDHOST_OK);
    EXPECT_EQ(r.rows.size(), 1u);
}

// A document handed over as a stream, read a few kilobytes at a time.
struct Stream {
    // Borrowed, so the bytes must outlive the stream. The position only moves forward, and a
    // second read needs a new Stream.
    const Bytes *bytes;
    size_t at = 0;
};

// Hands over the smallest of what is asked, 7000 bytes and what is left, so short answers come
// before the end as well. 16,000 bytes go out as 7000, 7000 and 2000 where there is room for them;
// after that 0 marks the end.
size_t readStream(void *user, uint8_t *into, size_t most) {
    auto &s = *static_cast<Stream *>(user);
    const size_t n = std::min({most, size_t{7000}, s.bytes->size() - s.at});
    std::memcpy(into, s.bytes->data() + s.at, n);
    s.at += n;
    return n;
}

// Documents in memory and from streams read as the same file does, and
// leave nothing in the temporary folder.
TEST(HostLibrary, DocumentsFromMemoryAndStreamsReadAsFromTheirFiles) {
    const std::vector<std::string> documents = tk::corpusDocuments(PSD_CORPUS_DIR);
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    const std::string spools = oracle::scratchPath("source_spools");
    ASSERT_EQ(oracle::run("mkdir -p " + oracle::quote(spools)), 0);
    // Temporary files now go to a folder made for this test, so anything found in it afterwards
    // was left behind by these reads.
    setenv("TMPDIR", spools.c_str(), 1);
    int compared = 0;
    for (const std::string &doc : documents) {
        SCOPED_TRACE(doc);
        const Bytes bytes = oracle::readFile(doc);
        Received fromFile, fromMemory, fromStream;
        PsdhostDocument d = psdhost_record<PsdhostDocument>(), m = psdhost_record<PsdhostDocument>();
        // The read from the file sets the standard. The other two must return the same status even
        // for a document that is refused; rows are compared only where it succeeded.
        const int32_t status = readInto(doc, PSDHOST_READ_RGB, 16, fromFile, &d);
        PsdhostSource memory = psdhost_record<PsdhostSource>();
        memory.bytes = bytes.data();
        memory.length = bytes.size();
        EXPECT_EQ(psdhost_read_source(library(), &memory, nullptr, PSDHOST_READ_RGB, 16, receive, &fromMemory, &m,
                                      nullptr, 0),
                  status);
        Stream stream{&bytes};
        PsdhostSource streamed = psdhost_record<PsdhostSource>();
        streamed.read = readStream;
        streamed.user = &stream;
        EXPECT_EQ(psdhost_read_source(library(), &streamed, nullptr, PSDHOST_READ_RGB, 16, receive, &fromStream, nullptr,
                                      nullptr, 0),
                  status);
        if (status != PSDHOST_OK) continue;
        // Compared with == inside EXPECT_TRUE, so that a mismatch does not print whole pictures
        // into the log.
        EXPECT_TRUE(fromMemory.rows == fromFile.rows);
        EXPECT_TRUE(fromStream.rows == fromFile.rows);
        EXPECT_EQ(m.kind, d.kind);
        ++compared;
    }
    // Keeps the test from passing on a corpus where nearly all documents are refused and hardly
    // any rows are compared.
    EXPECT_GT(compared, 100);
    Bytes listing;
    // The -A shows names that begin with a dot as well, so a hidden leftover would be seen.
    oracle::run("ls -A " + oracle::quote(spools), &listing);
    EXPECT_EQ(std::string(listing.begin(), listing.end()), "");
}

// Whether a descriptor of this process is open on a file in the folder.
bool holdsAFileIn(const std::string &folder) {
    Bytes listing;
    oracle::run("ls -l /proc/" + std::to_string(getpid()) + "/fd", &listing);
    return std::string(listing.begin(), listing.end()).find(folder) != std::string::npos;
}

// Counts the blocks a read gives and looks, at the first, for a file of
// its own in the temporary folder.
struct SpoolWatch {
    std::string folder;
    bool spooled = false;
    int blocks = 0;
};

int watchForSpools(void *user, const uint8_t *, int32_t, int32_t, size_t) {
    auto &w = *static_cast<SpoolWatch *>(user);
    // Looks during the first block, while the read still has its source open; after the read there
    // would be nothing to see. Later blocks are only counted.
    if (w.blocks++ == 0) w.spooled = holdsAFileIn(w.folder);
    return 1;
}

// Bytes in memory are read where they are, never kept in a temporary file
// as a stream's bytes are: described, read and their layers listed.
TEST(HostLibrary, BytesInMemoryAreReadWhereTheyAreWithoutATemporaryFile) {
    // The same bytes go in twice, from memory and as a stream. The stream is the counterpart that
    // proves holdsAFileIn() can see a temporary file at all.
    const Bytes bytes = oracle::readFile(std::string(PSD_SOURCE_DIR) + "/samples/sample.psd");
    const std::string spools = oracle::scratchPath("memory_spools");
    ASSERT_EQ(oracle::run("mkdir -p " + oracle::quote(spools)), 0);
    setenv("TMPDIR", spools.c_str(), 1);
    PsdhostSource memory = psdhost_record<PsdhostSource>();
    memory.bytes = bytes.data();
    memory.length = bytes.size();
    Stream stream{&bytes};
    PsdhostSource streamed = psdhost_record<PsdhostSource>();
    streamed.read = readStream;
    streamed.user = &stream;
    SpoolWatch fromMemory{spools}, fromStream{spools};
    char why[256] = "";
    ASSERT_EQ(psdhost_read_source(library(), &memory, nullptr, 0, 16, watchForSpools, &fromMemory, nullptr, why,
                                  sizeof why),
              PSDHOST_OK)
        << why;
    ASSERT_EQ(psdhost_read_source(library(), &streamed, nullptr, 0, 16, watchForSpools, &fromStream, nullptr, why,
                                  sizeof why),
              PSDHOST_OK)
        << why;
    EXPECT_FALSE(fromMemory.spooled);
    EXPECT_TRUE(fromStream.spooled) << "the check sees a spool where there is one";
    // Four blocks of at most 16 rows mean a height between 49 and 64.
    EXPECT_EQ(fromMemory.blocks, 4);
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    // The memory source is used again for this call and the next: reading it uses nothing up,
    // whereas the stream has reached its end by now.
    EXPECT_EQ(psdhost_describe_source(library(), &memory, nullptr, &d, why, sizeof why), PSDHOST_OK) << why;
    EXPECT_EQ(d.width, 96);
    PsdhostLayer layers[4] = {psdhost_record<PsdhostLayer>()};
    int32_t count = 0;
    EXPECT_EQ(psdhost_layers(library(), &memory, 0, layers, 4, &count, why, sizeof why), PSDHOST_OK) << why;
    EXPECT_EQ(count, 1);
}

// A stream without an end: it always fills the whole request. It keeps no position, so each block
// begins with the document signature and goes on in zeros.
size_t endless(void *, uint8_t *into, size_t most) {
    std::memset(into, 0, most);
    if (most >= 4) std::memcpy(into, "8BPS", 4);
    return most;
}

TEST(HostLibrary, AStreamIsTakenOnlyWhileItCanStillBeADocument) {
    char why[256];
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    // Shorter than the 7000 bytes readStream() gives at most, so a large enough request takes all
    // of it in one call.
    const Bytes text(5000, 'x');
    Stream stream{&text};
    PsdhostSource notADocument = psdhost_record<PsdhostSource>();
    notADocument.read = readStream;
    notADocument.user = &stream;
    EXPECT_EQ(psdhost_describe_source(library(), &notADocument, nullptr, &d, why, sizeof why), PSDHOST_NOT_A_DOCUMENT);
    EXPECT_EQ(stream.at, 5000u);  // one block, as far as it went
    PsdhostLimits small = psdhost_record<PsdhostLimits>();
    psdhost_default_limits(&small);
    small.max_pixels = 1000;
    PsdhostSource forever = psdhost_record<PsdhostSource>();
    forever.read = endless;
    EXPECT_EQ(psdhost_describe_source(library(), &forever, &small, &d, why, sizeof why), PSDHOST_LIMIT);
    // Names no path, no bytes and no reader, so there is nothing to read from.
    PsdhostSource none = psdhost_record<PsdhostSource>();
    EXPECT_EQ(psdhost_describe_source(library(), &none, nullptr, &d, why, sizeof why), PSDHOST_BAD_ARGUMENT);
}

// A 40 x 30 RGB header, its sections empty, then zeros without end.
struct EndlessAfterAHeader {
    Bytes header;
    // Bytes handed over so far. It is the position for the next block, and after the call the
    // measure of how much the library took.
    uint64_t given = 0;
};

// Fills the block with zeros, then lays over it whatever part of the header falls inside. A
// request of 10 bytes gets header bytes 0 to 9 and the next one goes on at 10, so the size of the
// requests makes no difference. It never reports an end.
size_t zerosAfterTheHeader(void *user, uint8_t *into, size_t most) {
    auto &s = *static_cast<EndlessAfterAHeader *>(user);
    std::memset(into, 0, most);
    for (size_t i = 0; i < most && s.given + i < s.header.size(); ++i) into[i] = s.header[s.given + i];
    s.given += most;
    return most;
}

TEST(HostLibrary, AStreamIsKeptNoFurtherThanTheDocumentItsHeaderDescribes) {
    for (const uint8_t compression : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(compression);
        EndlessAfterAHeader stream;
        // Big-endian fields: the signature, version 1, six reserved bytes, 3 channels, height 30,
        // width 40, depth 8 and mode 3, which is RGB. They come to 26 bytes.
        stream.header = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 30, 0, 0, 0, 40, 0, 8, 0, 3};
        stream.header.resize(stream.header.size() + 12, 0);  // three empty sections
        stream.header.push_back(0);
        stream.header.push_back(compression);
        PsdhostSource source = psdhost_record<PsdhostSource>();
        source.read = zerosAfterTheHeader;
        source.user = &stream;
        PsdhostDocument d = psdhost_record<PsdhostDocument>();
        char why[256] = "";
        EXPECT_EQ(psdhost_describe_source(library(), &source, nullptr, &d, why, sizeof why), PSDHOST_OK) << why;
        EXPECT_EQ(d.width, 40);
        EXPECT_EQ(d.height, 30);
        // The header's document, its slack and the block that went past them.
        EXPECT_LE(stream.given, 40u + 3 * 30 * 40 + 64 * 1024 + (1u << 20)) << why;
    }
}

// The length a row of this kind must have, worked out apart from the library. Kinds of one byte a
// pixel fall to the default. The 16-bit kinds with alpha are not listed: they come with
// PSDHOST_READ_ALPHA16, which the corpus test does not pass.
size_t rowBytesOfKind(int32_t kind, int32_t width) {
    const size_t w = static_cast<size_t>(width);
    switch (kind) {
    case PSDHOST_BITMAP: return (w + 7) / 8;
    case PSDHOST_GREY16: return 2 * w;
    case PSDHOST_RGB: return 3 * w;
    case PSDHOST_RGBA: return 4 * w;
    case PSDHOST_RGB16: return 6 * w;
    case PSDHOST_GREY_ALPHA: return 2 * w;
    default: return w;
    }
}

// The test sets announced before the read and the callback counts against it. The count in wrong
// is of blocks, not rows.
struct RowSizes {
    size_t announced = 0;
    int32_t rows = 0, wrong = 0;
};

int countRowSizes(void *user, const uint8_t *, int32_t, int32_t count, size_t rowBytes) {
    auto &r = *static_cast<RowSizes *>(user);
    r.rows += count;
    if (rowBytes != r.announced) ++r.wrong;
    return 1;
}

// With every flag, the rows are of the kind the description announced.
TEST(HostLibrary, EveryCorpusDocumentIsReadInTheKindItsDescriptionAnnounced) {
    const std::vector<std::string> documents = tk::corpusDocuments(PSD_CORPUS_DIR);
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    int read = 0;
    for (const std::string &doc : documents) {
        PsdhostDocument d = psdhost_record<PsdhostDocument>();
        if (psdhost_describe(library(), doc.c_str(), nullptr, &d, nullptr, 0) != PSDHOST_OK) continue;
        for (const uint32_t flags : {0u, PSDHOST_READ_KEEP_MATTE}) {
            SCOPED_TRACE(doc + (flags != 0 ? " keeping the matte" : ""));
            RowSizes sizes;
            sizes.announced = rowBytesOfKind(d.kind, d.width);
            PsdhostDocument during = psdhost_record<PsdhostDocument>();
            if (psdhost_read(library(), doc.c_str(), nullptr, flags, 7, countRowSizes, &sizes, &during, nullptr, 0) !=
                PSDHOST_OK)
                continue;
            EXPECT_EQ(during.kind, d.kind);
            EXPECT_EQ(sizes.wrong, 0);
            EXPECT_EQ(sizes.rows, d.height);
            ++read;
        }
    }
    // Counts reads and not documents: one that reads with both flag settings adds 2.
    EXPECT_GT(read, 100);
}

// Rows a read puts in place: kept as the library placed them, each place
// counted, and a null place from the given ask on.
struct Placed {
    std::vector<Bytes> rows;
    int32_t asks = 0;
    int32_t nullFrom = -1;  // asks; -1 never
};

// Gives the library the place for row y, making room as needed, so rows may be asked for in any
// order. Asking again for a row returns the same bytes, because resizing to the size it already
// has changes nothing. The matted read depends on that: it loads a row and comes back to it to
// take the white out.
uint8_t *placeRow(void *user, int32_t y, size_t rowBytes) {
    auto &p = *static_cast<Placed *>(user);
    // Refuses before counting, so asks is the number of places really given and equals nullFrom
    // after a stop.
    if (p.nullFrom >= 0 && p.asks >= p.nullFrom) return nullptr;
    ++p.asks;
    if (static_cast<size_t>(y) >= p.rows.size()) p.rows.resize(static_cast<size_t>(y) + 1);
    p.rows[static_cast<size_t>(y)].resize(rowBytes);
    return p.rows[static_cast<size_t>(y)].data();
}

// The counterpart of readInto() for placed rows: it names the file through a source's path and
// drops the message in the same way.
int32_t readPlaced(const std::string &path, uint32_t flags, Placed &p, PsdhostDocument *d = nullptr) {
    PsdhostSource source = psdhost_record<PsdhostSource>();
    source.path = path.c_str();
    char why[256];
    return psdhost_read_into(library(), &source, nullptr, flags, placeRow, &p, d, why, sizeof why);
}

// A matted document of noise (alpha included), wide enough that the white
// comes out on several threads; or, with a dark sample at alpha 1, one whose
// colours are stored as they are.
std::string noiseRgba(const std::string &name, int side, bool matted) {
    tk::DocHeader h = header(3, 4, 8);
    h.width = side;
    h.height = side;
    const size_t plane = static_cast<size_t>(side) * side;
    std::vector<Bytes> planes(4, Bytes(plane));
    // A fixed seed makes the same noise in each run. The top byte of the state is used, as the low
    // bits of such a generator repeat after short periods.
    uint32_t state = 5;
    for (size_t i = 0; i < plane; ++i) {
        const uint8_t alpha = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
        planes[3][i] = alpha;
        for (int c = 0; c < 3; ++c) {
            const uint8_t colour = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
            // Lays the colour over white: alpha 128 and colour 145 give 127 + 145 * 128 / 255 =
            // 199. No result is below 255 - alpha, the white's own share.
            planes[static_cast<size_t>(c)][i] = static_cast<uint8_t>(255 - alpha + colour * alpha / 255);  // over white
        }
    }
    // A colour over white at alpha 1 cannot be darker than 254, so a 0 there proves that the
    // document was not matted. This one pixel settles it for the whole picture.
    if (!matted) planes[0][plane / 2] = 0, planes[3][plane / 2] = 1;
    return written(name, tk::rawDocument(h, planes));
}

// Rows put in place are the rows a read hands over, and the description
// after them the same, for every kind and flag; a matted document among
// them, which in place is loaded once, comes out without its white.
TEST(HostLibrary, AReadIntoPlacedRowsGivesTheRowsAndDescriptionOfARead) {
    std::vector<std::string> documents = tk::corpusDocuments(PSD_CORPUS_DIR);
    // The three documents added here stay last and in this order: the checks at the end pick the
    // matted one and the one stored as it is by counting back from the end.
    documents.push_back(noiseRgba("placed_matted.psd", 600, true));
    documents.push_back(noiseRgba("placed_as_is.psd", 600, false));
    documents.push_back(written("placed_g16.psd", document(header(1, 1, 16))));
    int compared = 0;
    for (const std::string &doc : documents) {
        for (const uint32_t flags : {0u, PSDHOST_READ_KEEP_MATTE, PSDHOST_READ_RGB, PSDHOST_READ_ALPHA16 | PSDHOST_READ_SRGB}) {
            SCOPED_TRACE(doc + " with flags " + std::to_string(flags));
            Received handed;
            PsdhostDocument read = psdhost_record<PsdhostDocument>();
            const int32_t status = readInto(doc, flags, 16, handed, &read);
            Placed placed;
            PsdhostDocument into = psdhost_record<PsdhostDocument>();
            // A refusal must be the same refusal both ways. Only reads that succeed go on to the
            // comparison of rows.
            ASSERT_EQ(readPlaced(doc, flags, placed, &into), status);
            if (status != PSDHOST_OK) continue;
            EXPECT_EQ(into.kind, read.kind);
            EXPECT_EQ(into.transparency, read.transparency);
            ASSERT_EQ(placed.rows.size(), handed.rows.size());
            EXPECT_TRUE(placed.rows == handed.rows);
            ++compared;
        }
    }
    // Holds without a corpus too, as the documents made here are read with four flag settings
    // each.
    EXPECT_GE(compared, 4 * 2);
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    Placed matted, asIs;
    ASSERT_EQ(readPlaced(documents[documents.size() - 3], 0, matted, &d), PSDHOST_OK);
    EXPECT_EQ(d.transparency, PSDHOST_MATTED_OVER_WHITE);
    ASSERT_EQ(readPlaced(documents[documents.size() - 2], 0, asIs, &d), PSDHOST_OK);
    EXPECT_EQ(d.transparency, PSDHOST_STORED_AS_IS);
}

// A null place stops the read where it comes: while the rows are loaded,
// or while the white is taken out of them after.
TEST(HostLibrary, ANullPlaceStopsAReadIntoPlacedRows) {
    const std::string matted = noiseRgba("placed_stop.psd", 64, true);
    // With 64 rows, asks 0 to 63 load them and asks 64 to 127 take out the white. The four values
    // stop at the first row, within the loading, at the first ask of the second pass and within
    // that pass.
    for (const int32_t from : {0, 10, 64, 64 + 10}) {
        SCOPED_TRACE("null from ask " + std::to_string(from));
        Placed stopped;
        stopped.nullFrom = from;
        EXPECT_EQ(readPlaced(matted, 0, stopped), PSDHOST_STOPPED);
        EXPECT_EQ(stopped.asks, from);
        Placed enough;
        enough.nullFrom = from;
        EXPECT_EQ(readPlaced(matted, PSDHOST_READ_STOP_IS_OK, enough), PSDHOST_OK);
    }
    Placed whole;
    EXPECT_EQ(readPlaced(matted, 0, whole), PSDHOST_OK);
    EXPECT_EQ(whole.asks, 2 * 64);  // each row placed, then asked again to lose its white
    EXPECT_EQ(psdhost_read_into(library(), nullptr, nullptr, 0, placeRow, &whole, nullptr, nullptr, 0),
              PSDHOST_BAD_ARGUMENT);
}

// Searches this process's memory map for the file's path. The file is read by the process itself,
// so "self" is right here, unlike in holdsAFileIn().
bool mapped(const std::string &path) {
    const Bytes maps = oracle::readFile("/proc/self/maps");
    return std::string(maps.begin(), maps.end()).find(path) != std::string::npos;
}

// Unloading gives back what loading took: a filter of a folder of its own
// leaves this process's memory map once its library is unloaded.
TEST(HostLibrary, UnloadClosesTheFilterItLoaded) {
    // A copy under a path of its own is needed: the filter at its built path may be loaded already
    // through library(), and would then stay mapped whatever this test unloads.
    const std::string folder = oracle::scratchPath("own_filter"), filter = folder + "/psdflt.so";
    const std::string built = PSD_FILTER_PATH, builtFolder = built.substr(0, built.find_last_of('/'));
    ASSERT_EQ(oracle::run("mkdir -p " + oracle::quote(folder) + " && cp " + oracle::quote(built) + " " +
                          oracle::quote(builtFolder + "/libkrn.so.1") + " " + oracle::quote(folder)),
              0);
    char why[256];
    PsdhostLibrary *own = psdhost_load(filter.c_str(), why, sizeof why);
    ASSERT_NE(own, nullptr) << why;
    // Shows that the path does appear while the filter is loaded; otherwise its absence afterwards
    // would prove nothing.
    EXPECT_TRUE(mapped(filter));
    psdhost_unload(own);
    EXPECT_FALSE(mapped(filter));
}

// Named for the concurrency run, which ThreadSanitizer watches.
TEST(HostLibraryConcurrency, DocumentsOnSeveralThreadsReadSideBySide) {
    const std::string path = written("threads.psd", document(header(3, 3, 8)));
    // Read once with no other thread about, as the standard for the rest. Its blocks are of 1 row
    // and the threads' of 2, which leaves the rows the same.
    Received alone;
    ASSERT_EQ(readInto(path, PSDHOST_READ_RGB, 1, alone), PSDHOST_OK);
    // Sized before the threads start and never resized while they run. Each thread writes to its
    // own element alone, so no lock is needed, and the main thread looks after the joins.
    std::vector<Received> results(4);
    std::vector<int32_t> statuses(4, -1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // A fresh record for each round, as receive() expects the first block to start at
                // row 0.
                results[t] = Received{};
                statuses[t] = readInto(path, PSDHOST_READ_RGB, 2, results[t]);
            }
        });
    for (std::thread &t : threads) t.join();
    for (size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(statuses[t], PSDHOST_OK);
        EXPECT_EQ(results[t].rows, alone.rows);
    }
}

// Each write remembers its temporary name for the signal handlers while
// others forget theirs: ThreadSanitizer watches this run.
TEST(HostLibraryConcurrency, DocumentsOnSeveralThreadsWriteSideBySide) {
    Source s{PSDHOST_RGB, 9, 27};
    std::vector<int32_t> statuses(16, -1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < statuses.size(); ++t)
        threads.emplace_back([&, t] {
            // Each thread replaces its own file 20 times over, so the threads share the library
            // and the folder but no target.
            const std::string path = oracle::scratchPath("threads_written_" + std::to_string(t) + ".psd");
            for (int i = 0; i < 20; ++i) {
                Source mine = s;
                statuses[t] = psdhost_write(library(), path.c_str(), nullptr, 9, 4, PSDHOST_RGB, nullptr, 0, fillRow, &mine,
                                            nullptr, 0);
                // Leaves at the first failure, so that a later success cannot overwrite the status
                // that tells of it.
                if (statuses[t] != PSDHOST_OK) return;
            }
        });
    for (std::thread &t : threads) t.join();
    Received first;
    // All threads write the same rows, so the first file serves as the standard for the other
    // fifteen.
    ASSERT_EQ(readInto(oracle::scratchPath("threads_written_0.psd"), 0, 4, first), PSDHOST_OK);
    for (size_t t = 0; t < statuses.size(); ++t) {
        EXPECT_EQ(statuses[t], PSDHOST_OK);
        Received back;
        ASSERT_EQ(readInto(oracle::scratchPath("threads_written_" + std::to_string(t) + ".psd"), 0, 4, back), PSDHOST_OK);
        EXPECT_EQ(back.rows, first.rows);
    }
}

}  // namespace

namespace {

// round(encode(x) x 65535), sRGB's transfer function in double precision,
// x clamped to [0, 1] and NaN 0: the codes the library promises.
uint16_t encodedByTheFormula(float linear) {
    // Written as a negation so that NaN, for which each comparison is false, comes out as 0
    // together with zero and the negative values. Infinity is caught by the next line.
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 65535;
    const double x = linear;
    // The curve is a straight line near black and a power above it. Light of 0.5 encodes to about
    // 0.73536, which is code 48192.
    const double encoded = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    return static_cast<uint16_t>(std::lround(encoded * 65535));
}

// A 32-bit RGB document of more pixels than a picture takes threads for
// (640 x 512), of random light below and past white and the special
// floats: its 16-bit rows are the formula's codes, batch after batch.
TEST(HostLibrary, ThirtyTwoBitLightIsEncodedByTheFormulaWhateverTheThreads) {
    // The mode and channel count stay at the builder's defaults, and the three planes and the
    // RGB16 kind expected below rely on those.
    tk::DocHeader h;
    h.depth = 32;
    h.width = 640;
    h.height = 512;
    const size_t samples = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
    std::mt19937 random(17);
    // The range goes past both ends on purpose, so that values below 0 and above 1 have to be
    // clamped. The generator's seed is fixed, so each run has the same light.
    std::uniform_real_distribution<float> light(-0.1f, 1.3f);
    std::vector<std::vector<float>> values(3, std::vector<float>(samples));
    std::vector<Bytes> planes(3);
    for (size_t c = 0; c < 3; ++c) {
        for (float &v : values[c]) v = light(random);
        // The first four pixels of each channel hold what random numbers would hardly hit: NaN,
        // infinity, negative zero and the point where the curve's two parts meet.
        values[c][0] = std::nanf("");
        values[c][1] = std::numeric_limits<float>::infinity();
        values[c][2] = -0.0f;
        values[c][3] = 0.0031308f;
        for (const float v : values[c]) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            // The float's bits go out with the highest byte first, the order the file stores them
            // in, whatever the machine's own order is.
            for (int shift = 24; shift >= 0; shift -= 8) planes[c].push_back(static_cast<uint8_t>(bits >> shift));
        }
    }
    const std::string doc = written("light32.psd", tk::rawDocument(h, planes));
    Received r;
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    ASSERT_EQ(readInto(doc, 0, 64, r, &d), PSDHOST_OK);
    ASSERT_EQ(d.kind, PSDHOST_RGB16);
    ASSERT_EQ(r.rows.size(), static_cast<size_t>(h.height));
    // Mismatches are counted and checked once at the end; a check for each of the 640 * 512 * 3 =
    // 983,040 samples could flood the log.
    int wrong = 0;
    for (size_t y = 0; y < r.rows.size(); ++y)
        for (size_t x = 0; x < static_cast<size_t>(h.width); ++x)
            for (size_t c = 0; c < 3; ++c) {
                uint16_t got;
                // Samples lie interleaved at 2 bytes each in the machine's order, so the green of
                // pixel 1 starts at byte (1 * 3 + 1) * 2 = 8.
                std::memcpy(&got, r.rows[y].data() + (x * 3 + c) * 2, 2);
                wrong += got != encodedByTheFormula(values[c][y * static_cast<size_t>(h.width) + x]);
            }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
