// Hostile and broken files through psdtool as a user runs it: each costs at
// most a second and 64 MiB, ends with one line naming the file, and leaves
// no output behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "tests/support/measured_run.h"
#include "tests/support/oracle.h"
#include "tests/support/psd_builder.h"
#include "tests/support/sample_documents.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

#ifdef PSD_SANITIZED
// Sanitizer instrumentation slows the tool, and its shadow memory swells the measured peak, so
// this build allows five seconds and 512 MiB.
constexpr double kSecondsBound = 5.0;
constexpr long kPeakKiBBound = 512 * 1024;
#else
constexpr double kSecondsBound = 1.0;
constexpr long kPeakKiBBound = 64 * 1024;
#endif

// A peak that could not be measured passes; the time bound still holds.
bool withinMemoryBound(long peakKiB) { return peakKiB < 0 || peakKiB <= kPeakKiBBound; }

// Any failure of stat counts as absent, and a folder counts as present.
bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Counts newlines, not lines of text, so a message without its final newline counts as 0.
// Expecting 1 therefore also demands that the message be terminated.
int lineCount(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Overwrites two bytes in place, high byte first as PSD stores its numbers. Nothing is
// range-checked: at + 1 must lie inside the document. A value of 56 becomes 00 38.
void setBe16(Bytes &doc, size_t at, uint16_t v) {
    doc[at] = static_cast<uint8_t>(v >> 8);
    doc[at + 1] = static_cast<uint8_t>(v);
}

// The shift falls 24, 16, 8, 0 as i rises, so 30000 (0x7530) is written 00 00 75 30. All four
// bytes must already exist in the document.
void setBe32(Bytes &doc, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) doc[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// One way of spoiling a good document.
struct Mutation {
    // Becomes part of the scratch file names, so it has to be unique in the table and usable in a
    // path.
    const char *name;
    // Edits the document in place and may shorten it. The shape comes along because the sections
    // after the fixed header lie at offsets that depend on it.
    std::function<void(Bytes &doc, const tk::DocumentShape &shape)> apply;
    bool mustFail;  // some spoil nothing a load needs (a raw grey plane with 56 channels claimed)
};

// The header holds the height at byte 14 and the width after it, at byte 18. Negative widths
// travel as their unsigned bit pattern: -5 is written as 0xFFFFFFFB. Each width made here has to
// be refused.
Mutation width(const char *name, uint32_t w) {
    return {name, [w](Bytes &d, const tk::DocumentShape &) { setBe32(d, 18, w); }, true};
}

// As for width, but at byte 14.
Mutation height(const char *name, uint32_t h) {
    return {name, [h](Bytes &d, const tk::DocumentShape &) { setBe32(d, 14, h); }, true};
}

// The new length is worked out per document, since shapes differ in size. It must not exceed the
// present size, because resize would then append zeros instead of cutting.
Mutation cutAt(const char *name, std::function<size_t(const Bytes &, const tk::DocumentShape &)> length) {
    return {name, [length](Bytes &d, const tk::DocumentShape &s) { d.resize(length(d, s)); }, true};
}

// Each entry is applied to each document shape, so its offsets must hold for all of them. Bytes
// below 30 are the fixed header and the colour data length, the same everywhere; anything later is
// counted from the end of the front part.
const std::vector<Mutation> kMutations{
    width("width_0", 0),
    width("width_negative", static_cast<uint32_t>(-5)),
    width("width_past_the_format", 30001),
    width("width_2_to_the_30", 1u << 30),
    width("width_largest", 0x7FFFFFFF),
    height("height_0", 0),
    height("height_negative", static_cast<uint32_t>(-5)),
    height("height_past_the_format", 30001),
    height("height_2_to_the_30", 1u << 30),
    height("height_largest", 0x7FFFFFFF),
    {"both_30000", [](Bytes &d, const tk::DocumentShape &) { setBe32(d, 14, 30000), setBe32(d, 18, 30000); }, true},
    {"depth_0", [](Bytes &d, const tk::DocumentShape &) { setBe16(d, 22, 0); }, true},
    {"depth_3", [](Bytes &d, const tk::DocumentShape &) { setBe16(d, 22, 3); }, true},
    {"depth_24", [](Bytes &d, const tk::DocumentShape &) { setBe16(d, 22, 24); }, true},
    // A depth that is read: packed rows then unpack short, and the raw
    // planes do not fit the file.
    {"depth_32", [](Bytes &d, const tk::DocumentShape &) { setBe16(d, 22, 32); }, false},
    {"channels_0", [](Bytes &d, const tk::DocumentShape &) { setBe16(d, 12, 0); }, false},
    {"channels_negative", [](Bytes &d, const tk::DocumentShape &) { setBe16(d, 12, 0xFFFF); }, false},
    {"channels_56", [](Bytes &d, const tk::DocumentShape &) { setBe16(d, 12, 56); }, false},
    {"colour_data_past_the_end", [](Bytes &d, const tk::DocumentShape &) { setBe32(d, 26, 0x7FFFFFF0); }, true},
    {"resources_past_the_end",
     [](Bytes &d, const tk::DocumentShape &s) { setBe32(d, tk::frontPartSize(s) - 16, 0xFFFFFFF0); }, true},
    // The resources hold six bytes of ones: a block header of garbage.
    {"resources_of_garbage",
     [](Bytes &d, const tk::DocumentShape &s) {
         // Counting back from the end of the front part come two bytes of compression, four of
         // layer section length and six of resources. The resources thus start 12 bytes back and
         // their length field 16 back. Only the four signature bytes are set, so the block's
         // identifier is whatever ones follow.
         const size_t at = tk::frontPartSize(s) - 12;
         d[at] = '8', d[at + 1] = 'B', d[at + 2] = 'I', d[at + 3] = 'M';
     },
     false},
    cutAt("cut_in_the_header", [](const Bytes &, const tk::DocumentShape &) { return size_t{20}; }),
    cutAt("cut_before_the_data", [](const Bytes &, const tk::DocumentShape &s) { return tk::frontPartSize(s) - 1; }),
    cutAt("cut_just_into_the_data", [](const Bytes &, const tk::DocumentShape &s) { return tk::frontPartSize(s) + 3; }),
    cutAt("cut_in_the_middle", [](const Bytes &d, const tk::DocumentShape &) { return d.size() / 2; }),
    cutAt("cut_by_one_byte", [](const Bytes &d, const tk::DocumentShape &) { return d.size() - 1; }),
};

// Holds no state beyond the shape. The instances register under the prefix Kinds, as
// Kinds/HostileDocument, which keeps them apart from the plain tests of the same suite name
// further down.
class HostileDocument : public testing::TestWithParam<tk::DocumentShape> {};

TEST_P(HostileDocument, CostsLittleAndSaysWhyWithNoOutput) {
    const tk::DocumentShape &shape = GetParam();
    const Bytes good = tk::document(shape, 40, 9);
    for (const Mutation &m : kMutations) {
        SCOPED_TRACE(m.name);
        // Each mutation starts from a fresh copy, so damage never adds up from one to the next.
        Bytes doc = good;
        m.apply(doc, shape);
        const std::string in = oracle::scratchPath(std::string("hostile_") + shape.name + "_" + m.name + ".psd");
        oracle::writeFile(in, doc);
        for (const char *ext : {".png", ".ppm"}) {
            // Shape, mutation and extension all go into the name, so an output left by another
            // case cannot be mistaken for one left by this run.
            const std::string out = oracle::scratchPath(std::string("hostile_") + shape.name + "_" + m.name + ext);
            const tk::MeasuredRun r = tk::runMeasured(PSDTOOL_PATH, {"convert", in, out});
            EXPECT_LE(r.seconds, kSecondsBound) << ext;
            EXPECT_TRUE(withinMemoryBound(r.peakKiB)) << r.peakKiB << " KiB, " << ext;
            // Where a load can do without the spoilt part, either outcome is accepted, and the
            // checks below depend on the one that occurred.
            if (m.mustFail) {
                EXPECT_EQ(r.exitCode, 1) << r.output;
            }
            // Holds for every mutation: a crash or any unexpected status fails the test even where
            // success and refusal are both allowed.
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << " " << r.output;
            if (r.exitCode != 0) {
                EXPECT_EQ(lineCount(r.output), 1) << r.output;
                EXPECT_NE(r.output.find(in), std::string::npos) << r.output;
                EXPECT_FALSE(exists(out));
            }
        }
        // info may succeed on a document that convert refuses, so only its cost and an orderly
        // exit are checked.
        const tk::MeasuredRun info = tk::runMeasured(PSDTOOL_PATH, {"info", in});
        EXPECT_LE(info.seconds, kSecondsBound);
        EXPECT_TRUE(withinMemoryBound(info.peakKiB)) << info.peakKiB << " KiB";
        EXPECT_TRUE(info.exitCode == 0 || info.exitCode == 1) << info.output;
    }
    Bytes listing;
    // grep -c prints 0 but exits with 1 when nothing matches; the || true keeps that from looking
    // like a failed command. The count is taken once, after all mutations, so one temporary file
    // left by any of them shows here.
    oracle::run("ls " + oracle::quote(oracle::scratchDir()) + " | grep -c tmp- || true", &listing);
    EXPECT_EQ(std::string(listing.begin(), listing.end()), "0\n");
}

// Each shape becomes a test of its own, named after it. GoogleTest wants these names unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, HostileDocument, testing::ValuesIn(tk::kDocuments),
                         [](const testing::TestParamInfo<tk::DocumentShape> &i) { return std::string(i.param.name); });

// What each refusal says: the claim, and what the file holds.
TEST(HostileDocument, RefusalsNameWhatTheHeaderClaimsAndWhatTheFileHolds) {
    // The same kind of picture stored both ways: raw files are checked against the size of their
    // planes, packed ones against their row-length table.
    const tk::DocumentShape raw{"rgb_raw", tk::Kind::Rgb, false}, packed{"rgb_packed", tk::Kind::Rgb, true};
    struct Case {
        tk::DocumentShape shape;
        std::function<void(Bytes &)> spoil;
        // Each phrase must occur somewhere in the output; their order is not checked.
        std::vector<std::string> said;
    };
    // The 120000 bytes are 20000 rows x 3 channels x 2 bytes for each row length. Only one field
    // is spoilt at a time, so the other dimension in a message is still that of the 40 x 9
    // document.
    const std::vector<Case> cases{
        {raw, [](Bytes &d) { setBe32(d, 14, 20000); }, {"20000", "raw channel planes", "file holds"}},
        {packed, [](Bytes &d) { setBe32(d, 14, 20000); }, {"row-length table of 120000 bytes", "longer than the file"}},
        {raw, [](Bytes &d) { setBe32(d, 18, 0); }, {"0 x 9", "no pixels"}},
        {raw, [](Bytes &d) { setBe16(d, 22, 5); }, {"5 bits a channel"}},
        {raw, [](Bytes &d) { setBe32(d, 18, 40000); }, {"40000 x 9", "30,000", "--allow-oversize"}},
    };
    for (const Case &c : cases) {
        Bytes doc = tk::document(c.shape, 40, 9);
        c.spoil(doc);
        const std::string in = oracle::scratchPath("claim.psd"), out = oracle::scratchPath("claim.png");
        oracle::writeFile(in, doc);
        const tk::MeasuredRun r = tk::runMeasured(PSDTOOL_PATH, {"convert", in, out});
        EXPECT_EQ(r.exitCode, 1);
        for (const std::string &words : c.said) EXPECT_NE(r.output.find(words), std::string::npos) << r.output;
    }
}

// Headers the format does not allow, and files that hold less or more than
// a reader needs, as .psd and as .psb: info's verdict is the conversion's
// outcome, and the refusal names what the header claims.
tk::DocHeader headerOf(int16_t version, int16_t mode, int16_t channels, int16_t depth, uint16_t compression) {
    // Modes used below are 1 greyscale, 2 indexed, 3 RGB, 4 CMYK and 9 Lab; version 1 is .psd and
    // 2 is .psb. Colour data and resources stay at their defaults, so cases that need them fill
    // them in afterwards.
    tk::DocHeader h;
    h.version = version, h.mode = mode, h.channels = channels, h.depth = depth, h.compression = compression;
    h.width = 200, h.height = 3;
    return h;
}

std::vector<Bytes> gradientPlanes(const tk::DocHeader &h, int planes) {
    // Rows are rounded up to whole bytes: 200 pixels take 25 bytes at 1 bit and 800 at 32.
    // Widening the width first keeps the product in 64 bits.
    const int64_t rowLength = (int64_t{h.width} * h.depth + 7) / 8;
    // The count is passed separately from h.channels so that a case can supply fewer planes than
    // its header claims.
    std::vector<Bytes> out(static_cast<size_t>(planes));
    // Bytes step by 3 and wrap at 256, and each plane starts one higher than the last, so
    // neighbouring bytes and planes differ.
    for (int c = 0; c < planes; ++c)
        for (int64_t i = 0; i < rowLength * h.height; ++i) out[c].push_back(static_cast<uint8_t>(i * 3 + c));
    return out;
}

// Each row's literal packets, then no-op bytes up to 500: longer than any
// packed row of 200 bytes, which decoders read past all the same.
Bytes overLong(const Bytes &row) {
    Bytes packed = tk::literalPackets(row);
    // In PackBits 0x80 is a no-op, so the padding unpacks to nothing. The packets must come to at
    // most 500 bytes beforehand or this would cut real data; a 16-bit row of 400 bytes still
    // leaves room.
    packed.resize(500, 0x80);
    return packed;
}

// The result is indexed by channel, then row, as packedDocument takes it. pack decides how a row
// is encoded, which lets the ordinary and the over-long cases share this loop.
std::vector<std::vector<Bytes>> packedRows(const tk::DocHeader &h, int planes, Bytes (*pack)(const Bytes &)) {
    const int64_t rowLength = (int64_t{h.width} * h.depth + 7) / 8;
    std::vector<std::vector<Bytes>> rows;
    for (const Bytes &plane : gradientPlanes(h, planes)) {
        rows.emplace_back();
        for (int64_t r = 0; r < h.height; ++r) rows.back().push_back(pack(tk::rowOf(plane, rowLength, r)));
    }
    return rows;
}

// Grey whose second channel is its transparency (the alpha identifiers say so).
tk::DocHeader greyWithAlpha(int16_t version, uint16_t compression) {
    tk::DocHeader h = headerOf(version, 1, 2, 8, compression);
    Bytes identifiers;
    // One four-byte identifier for the one channel beyond grey; 0 marks it as the transparency.
    tk::appendBe32(identifiers, 0);
    h.resources = tk::imageResource(1053, identifiers);
    return h;
}

TEST(HostileDocument, InfoSaysADocumentConvertsExactlyWhenItDoes) {
    struct Case {
        const char *name;
        // Takes the version so that one entry builds both the .psd and the .psb.
        std::function<Bytes(int16_t version)> make;
        bool converts;
        // Null when there is no message to look for.
        const char *said;  // in the refusal or the warnings
        bool largeToo = true;  // as .psb too, with the same outcome
    };
    const std::vector<Case> cases{
        {"grey_of_1_bit", [](int16_t v) { const auto h = headerOf(v, 1, 1, 1, 0); return tk::rawDocument(h, gradientPlanes(h, 1)); },
         false, "1-bit channels in colour mode greyscale"},
        {"cmyk_of_1_bit", [](int16_t v) { const auto h = headerOf(v, 4, 4, 1, 0); return tk::rawDocument(h, gradientPlanes(h, 4)); },
         false, "1-bit channels in colour mode CMYK"},
        {"lab_of_1_bit", [](int16_t v) { const auto h = headerOf(v, 9, 3, 1, 0); return tk::rawDocument(h, gradientPlanes(h, 3)); },
         false, "1-bit channels in colour mode Lab"},
        {"cmyk_of_32_bits", [](int16_t v) { const auto h = headerOf(v, 4, 4, 32, 0); return tk::rawDocument(h, gradientPlanes(h, 4)); },
         false, "32-bit channels in colour mode CMYK"},
        {"lab_of_32_bits", [](int16_t v) { const auto h = headerOf(v, 9, 3, 32, 0); return tk::rawDocument(h, gradientPlanes(h, 3)); },
         false, "32-bit channels in colour mode Lab"},
        {"rgb_32_bit_one_channel",
         [](int16_t v) { const auto h = headerOf(v, 3, 1, 32, 0); return tk::rawDocument(h, gradientPlanes(h, 1)); }, false,
         "32-bit RGB document of 1 channel"},
        {"grey_alpha_raw_without_its_alpha",
         [](int16_t v) { const auto h = greyWithAlpha(v, 0); return tk::rawDocument(h, gradientPlanes(h, 1)); }, true,
         "channel 1, whose rows the file does not hold"},
        {"grey_alpha_packed_without_its_alpha",
         [](int16_t v) {
             const auto h = greyWithAlpha(v, 1);
             auto rows = packedRows(h, 2, tk::literalPackets);
             Bytes doc = tk::packedDocument(h, rows);
             // Channel 1's rows come last in the file, so dropping the sum of their packed sizes
             // removes exactly them. The row-length table stays whole and still lists both
             // channels.
             size_t alpha = 0;
             for (const Bytes &row : rows[1]) alpha += row.size();
             doc.resize(doc.size() - alpha);
             return doc;
         },
         true, "channel 1, whose rows the file does not hold"},
        {"over_long_packed_rows",
         [](int16_t v) { const auto h = headerOf(v, 3, 3, 8, 1); return tk::packedDocument(h, packedRows(h, 3, overLong)); },
         true, nullptr},
        {"indexed_of_16_bits",
         [](int16_t v) {
             auto h = headerOf(v, 2, 1, 16, 0);
             // A full table of 256 x 3 bytes, so the depth is the only thing left to refuse.
             h.colorData = Bytes(768, 7);
             return tk::rawDocument(h, gradientPlanes(h, 1));
         },
         false, "16 bits a channel in colour mode indexed, which has 8"},
        // The filter reads the colour table from byte 30 whatever its length says.
        {"indexed_ending_before_its_colour_table",
         [](int16_t v) { const auto h = headerOf(v, 2, 1, 8, 0); return tk::rawDocument(h, gradientPlanes(h, 1)); }, false,
         "before the end of the colour table", false},
        {"over_long_packed_rows_16_bit",
         [](int16_t v) { const auto h = headerOf(v, 3, 3, 16, 1); return tk::packedDocument(h, packedRows(h, 3, overLong)); },
         true, nullptr},
    };
    for (const Case &c : cases)
        for (const int16_t version : {int16_t{1}, int16_t{2}}) {
            if (version == 2 && !c.largeToo) continue;
            SCOPED_TRACE(std::string(c.name) + (version == 2 ? ".psb" : ".psd"));
            const std::string in = oracle::scratchPath(std::string("verdict_") + c.name + (version == 2 ? ".psb" : ".psd"));
            // Appending to the whole input name keeps the .psd and .psb outputs of a case apart.
            const std::string out = in + ".png";
            oracle::writeFile(in, c.make(version));
            // Both commands get the same file and are held to the same expected outcome, which is
            // what ties info's verdict to the conversion.
            const tk::MeasuredRun info = tk::runMeasured(PSDTOOL_PATH, {"info", "--json", in});
            const tk::MeasuredRun r = tk::runMeasured(PSDTOOL_PATH, {"convert", in, out});
            EXPECT_EQ(r.exitCode, c.converts ? 0 : 1) << r.output;
            EXPECT_NE(info.output.find(c.converts ? "\"converts\":true" : "\"converts\":false"), std::string::npos)
                << info.output;
            EXPECT_EQ(exists(out), c.converts);
            // Searched after success too: a document converted without its alpha must still warn
            // about it.
            if (c.said != nullptr) {
                EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
            }
        }
}

// A small file whose rows legitimately expand past the pixel limit: refused
// by default, converted when the user raises the limit.
TEST(HostileDocument, APixelLimitGuardsAgainstDecompressionBombs) {
    tk::DocHeader h;
    h.mode = 1;
    h.channels = 1;
    h.width = 30000;
    h.height = 9000;  // 270 million pixels, just above the default limit
    h.compression = 1;
    // Each row: 234 runs of 128 zero bytes and one of 48, 470 bytes packed.
    Bytes row;
    // In PackBits a count byte b above 128 repeats the next byte 257 - b times, so 0x81 gives 128.
    // In all 234 x 128 + 48 = 30000 pixels, from 235 packets of two bytes.
    for (int i = 0; i < 234; ++i) row.insert(row.end(), {0x81, 0});
    row.insert(row.end(), {static_cast<uint8_t>(257 - 48), 0});
    // 9000 rows of 470 bytes are about 4.2 MB, which unpack to 270 million pixels, some 64 times
    // as much.
    const Bytes doc = tk::packedDocument(h, {std::vector<Bytes>(9000, row)});
    const std::string in = oracle::scratchPath("bomb.psd"), out = oracle::scratchPath("bomb.pgm");
    oracle::writeFile(in, doc);
    const tk::MeasuredRun refused = tk::runMeasured(PSDTOOL_PATH, {"convert", in, out});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("--max-pixels"), std::string::npos) << refused.output;
    EXPECT_LE(refused.seconds, kSecondsBound);
    EXPECT_FALSE(exists(out));
    const tk::MeasuredRun allowed = tk::runMeasured(PSDTOOL_PATH, {"convert", in, out, "--max-pixels", "300000000"});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.output;
    EXPECT_TRUE(withinMemoryBound(allowed.peakKiB)) << allowed.peakKiB;  // 270 MB of pixels, a row at a time
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // A PGM holds one byte a pixel after its text header, so a complete file is larger than the
    // pixel count, not equal to it.
    EXPECT_GT(st.st_size, 270000000);
    std::remove(out.c_str());
}

}  // namespace

namespace {

// The raw-plane check counts the planes the filter reads: a 16-bit RGB-mode
// document of two channels is delivered as 32-bit pixels of those two, and
// holds all it needs.
TEST(HostileDocument, RawDataIsCheckedForThePlanesTheFilterReads) {
    tk::DocHeader h;
    h.width = 5;
    h.height = 3;
    h.depth = 16;
    h.channels = 2;
    // Each plane is 5 pixels x 2 bytes x 3 rows = 30 bytes.
    const Bytes doc = tk::rawDocument(h, {Bytes(30, 9), Bytes(30, 200)});
    const std::string in = oracle::scratchPath("two_planes.psd"), out = oracle::scratchPath("two_planes.pam");
    oracle::writeFile(in, doc);
    const tk::MeasuredRun whole = tk::runMeasured(PSDTOOL_PATH, {"convert", in, out});
    EXPECT_EQ(whole.exitCode, 0) << whole.output;
    // One byte short, 59 of the 60 plane bytes, under the same input name. Together with the
    // success above, this pins the requirement to exactly two planes.
    oracle::writeFile(in, Bytes(doc.begin(), doc.end() - 1));
    const tk::MeasuredRun cut = tk::runMeasured(PSDTOOL_PATH, {"convert", in, oracle::scratchPath("two_planes_cut.pam")});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.output.find("2 raw channel planes of 30 bytes"), std::string::npos) << cut.output;
}

}  // namespace
