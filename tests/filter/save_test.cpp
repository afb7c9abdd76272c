// The saving driver: depth gate, callbacks, the document it writes, and the
// clean-up on every way out.
#include <gtest/gtest.h>

#include <functional>

#include "psd/layout.h"
#include "tests/support/harness.h"
#include "tests/support/test_kernel.h"

namespace {

using tk::Bytes;
using tk::Op;
using Trace = std::vector<std::string>;

// Entry i is the grey i, matching a grey ramp.
FltColorTable greyTable() {
    FltColorTable t{};
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        t.entries[i] = FltColorEntry{v, v, v, 0};
    }
    return t;
}

// The three components run differently, so planes stored in the wrong order are noticed. Red wraps
// at a byte: entry 86 has 258 - 256 = 2.
FltColorTable colourTable() {
    FltColorTable t{};
    for (int i = 0; i < 256; ++i)
        t.entries[i] = FltColorEntry{static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 0};
    return t;
}

// Entry 1 is the opposite of entry 0; the remaining entries stay black.
FltColorTable bitmapTable(bool entry0White) {
    FltColorTable t{};
    const uint8_t a = entry0White ? 255 : 0;
    t.entries[0] = FltColorEntry{a, a, a, 0};
    t.entries[1] = FltColorEntry{static_cast<uint8_t>(255 - a), static_cast<uint8_t>(255 - a),
                                 static_cast<uint8_t>(255 - a), 0};
    return t;
}

// An image in the prepared depth, each byte naming its row and column.
tk::SaveImage image(int32_t depth, int32_t width, int32_t height) {
    tk::SaveImage img;
    img.width = width;
    img.height = height;
    const int64_t rowBytes = depth == 1 ? (width + 7) / 8 : int64_t{width} * (depth / 8);
    img.bytesPerLine = static_cast<int32_t>((rowBytes + 3) / 4 * 4);
    for (int32_t y = 0; y < height; ++y) {
        Bytes row(static_cast<size_t>(img.bytesPerLine), 0);
        // Neighbouring bytes differ by 3, and by 9 within one channel of an RGB row, so such rows
        // pack as literals and their packed length is easy to predict. The padding stays zero.
        for (int64_t x = 0; x < rowBytes; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(y * 16 + x * 3 + 1);
        img.rows.push_back(row);
    }
    // No palette is set, so an 8-bit image is saved as indexed unless the test adds a grey ramp.
    img.colorTable = depth == 1 ? bitmapTable(true) : colourTable();
    return img;
}

// The source depth equals the prepared depth, so with 24 bits the save also sets
// FLT_FLAG_24_TO_24.
tk::SaveOptions options(int32_t depth) {
    tk::SaveOptions o;
    o.depth = depth;
    o.sourceBitsPerPixel = depth;
    return o;
}

// The caller must make sure that the whole value lies inside the document; neither reader checks.
uint32_t be32(const Bytes &b, size_t at) { return psd::readBe32(b.data() + at); }
uint16_t be16(const Bytes &b, size_t at) { return psd::readBe16(b.data() + at); }

// The calls that take or give back resources, and the callbacks' marks.
Trace lifecycle(const tk::TestKernel &k) {
    // Reads, writes and seeks are left out, so the order of taking and giving back can be compared
    // without counting rows.
    Trace t;
    for (const std::string &name : k.trace())
        if (name == "open" || name == "close" || name == "alloc" || name == "free" || name == "begin" || name == "end")
            t.push_back(name);
    return t;
}

// The gate comes before everything else: neither callback runs and the kernel is not called at
// all. 25 is in the list because 25 / 8 is 3, the same as for 24 bits, and -24 because its size
// without the sign would be accepted.
TEST(SaveGate, RefusesOtherDepthsWithoutACallback) {
    for (int32_t depth : {0, 2, 4, 16, 32, -24, 25}) {
        tk::TestKernel k;
        tk::SaveOptions o = options(depth);
        const tk::SaveRecord r = tk::runSave("out", image(8, 2, 2), o);
        EXPECT_EQ(r.status, FLT_ERR_BPP) << depth;
        EXPECT_EQ(r.beginCalls + r.endCalls, 0) << depth;
        EXPECT_EQ(k.totalCalls(), 0) << depth;
    }
}

TEST(SaveGate, RefusesANullNameWithoutACallback) {
    tk::TestKernel k;
    // A depth that passes the gate, so the refusal can come from the name alone.
    tk::SaveOptions o = options(24);
    o.noFileName = true;
    const tk::SaveRecord r = tk::runSave("out", image(24, 2, 2), o);
    EXPECT_EQ(r.status, FLT_ERR_NONAME);
    EXPECT_EQ(r.beginCalls + r.endCalls, 0);
    EXPECT_EQ(k.totalCalls(), 0);
}

// The callback's own value is returned unchanged, down to INT32_MIN. The end callback still runs
// once, to match the begin. The flags stay at 0x21 although this is a 24-bit source saved in 24
// bits, because the flag is added only after begin has agreed.
TEST(SaveBegin, AResultBelowOneStopsWithOneEndAndNoFile) {
    for (int32_t result : {0, -1, FLT_ERR_NOMEM, INT32_MIN}) {
        tk::TestKernel k;
        tk::SaveOptions o = options(24);
        o.beginResult = result;
        o.saveFlags = 0x21;
        const tk::SaveRecord r = tk::runSave("out", image(24, 2, 2), o);
        EXPECT_EQ(r.status, result);
        EXPECT_EQ(r.beginCalls, 1);
        EXPECT_EQ(r.endCalls, 1);
        EXPECT_FALSE(k.hasFile("out"));
        EXPECT_EQ(r.saveFlagsAfter, 0x21);
        EXPECT_EQ(lifecycle(k), (Trace{"begin", "end"}));
    }
}

// A begin result of 2 lets the save go on. Each row callback then supplies a newer result, so with
// rows the save ends with 1.
TEST(SaveBegin, ResultsAboveOneGoOn) {
    tk::TestKernel k;
    tk::SaveOptions o = options(24);
    o.beginResult = 2;
    EXPECT_EQ(tk::runSave("rows", image(24, 2, 2), o).status, 1);
    // With no row to fetch, the begin callback's result is the save's.
    const tk::SaveRecord empty = tk::runSave("empty", image(24, 2, 0), o);
    EXPECT_EQ(empty.status, 2);
    EXPECT_TRUE(empty.rowIndices.empty());
    // The front part alone: 26 bytes of header, three lengths of four bytes and the compression
    // word, 40 in all.
    EXPECT_EQ(k.file("empty").size(), 40u);
}

// The flag depends on both depths being 24, not on how the save ends. Neither a failed create nor
// a short fourth write, the first packed row, takes it back.
TEST(SaveFlags, TwentyFourToTwentyFourIsSetAfterBeginAndNeverCleared) {
    struct Case {
        int32_t source, depth;
        std::function<void(tk::TestKernel &)> fault;
        bool expectFlag;
    };
    const std::vector<Case> cases{
        {24, 24, nullptr, true},
        {24, 24, [](tk::TestKernel &k) { k.failCall(Op::FileOpen, 1); }, true},
        {24, 24, [](tk::TestKernel &k) { k.failCall(Op::FileWrite, 4); }, true},
        {8, 24, nullptr, false},
        {24, 8, nullptr, false},
    };
    for (const Case &c : cases) {
        tk::TestKernel k;
        if (c.fault) c.fault(k);
        tk::SaveOptions o = options(c.depth);
        o.sourceBitsPerPixel = c.source;
        // Bits the host had set must survive, so the flag has to be added to them and not put in
        // their place.
        o.saveFlags = 0x3;
        const tk::SaveRecord r = tk::runSave("out", image(c.depth, 3, 2), o);
        EXPECT_EQ((r.saveFlagsAfter & FLT_FLAG_24_TO_24) != 0, c.expectFlag);
        EXPECT_EQ(r.saveFlagsAfter & 0x3, 0x3);
        // Row callbacks must find the flag already set. After a failed create no row was asked
        // for, and this loop has nothing to check.
        for (int32_t seen : r.rowFlags) EXPECT_EQ((seen & FLT_FLAG_24_TO_24) != 0, c.expectFlag);
        EXPECT_EQ(r.endCalls, 1);
    }
}

// One row of the driver's failure table.
struct SaveFailure {
    const char *what;
    int32_t depth;
    std::function<void(tk::TestKernel &)> fault;
    int32_t status;
    Trace lifecycle;
    bool fileCreated;
};

void PrintTo(const SaveFailure &c, std::ostream *os) { *os << c.what; }

// Counts from 1. In later_row_write_short, three writes make the front part of a 1-bit save and
// each row takes two, so write 8 is the packed data of the third row. The lambda must copy its
// values, since it runs after this function has returned.
std::function<void(tk::TestKernel &)> failNth(Op op, int nth) {
    return [=](tk::TestKernel &k) { k.failCall(op, nth); };
}

// The file is closed before the end callback, and the work buffer is freed after it. A complete
// save and a failed write leave by the same path.
const Trace kAfterWrite{"begin", "alloc", "open", "close", "end", "free"};
// The colour buffer lives only while the colour data is written, so its alloc and free stand
// between open and close.
const Trace kAfterColour{"begin", "alloc", "open", "alloc", "free", "close", "end", "free"};

class SaveFailureTest : public testing::TestWithParam<SaveFailure> {};

// The fault is set before the save starts. Whatever fails, begin and end each run exactly once,
// since begin has succeeded in all these cases.
TEST_P(SaveFailureTest, ReturnsTheStatusAndReleasesInOrder) {
    const SaveFailure &c = GetParam();
    tk::TestKernel k;
    c.fault(k);
    tk::SaveImage img = image(c.depth, 5, 3);
    const tk::SaveRecord r = tk::runSave("out", img, options(c.depth));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(lifecycle(k), c.lifecycle);
    EXPECT_EQ(r.beginCalls, 1);
    EXPECT_EQ(r.endCalls, 1);
    EXPECT_EQ(k.hasFile("out"), c.fileCreated);
    EXPECT_EQ(k.imbalance(), "");
}

// Writes of a save: the header, the colour data (indexed only), the section
// lengths, the compression word, then a packed row and its entry in turn.
// Seeks: (indexed: to offset 30), the position query, then two per row.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveFailureTest,
    testing::Values(
        SaveFailure{"work_buffer_not_allocated", 24, failNth(Op::MemAlloc, 1), FLT_ERR_NOMEM, {"begin", "alloc", "end"}, false},
        SaveFailure{"create_fails", 24, failNth(Op::FileOpen, 1), FLT_ERR_CREATE, {"begin", "alloc", "open", "end", "free"}, false},
        SaveFailure{"header_write_short", 24, failNth(Op::FileWrite, 1), FLT_ERR_WRITE, kAfterWrite, true},
        SaveFailure{"colour_buffer_not_allocated", 8, failNth(Op::MemAlloc, 2), FLT_ERR_NOMEM,
                    {"begin", "alloc", "open", "alloc", "close", "end", "free"}, true},
        SaveFailure{"seek_to_colour_data_fails", 8, failNth(Op::FileSeek, 1), FLT_ERR_SEEK, kAfterColour, true},
        SaveFailure{"colour_data_write_short", 8, failNth(Op::FileWrite, 2), FLT_ERR_WRITE, kAfterColour, true},
        SaveFailure{"section_lengths_write_short", 24, failNth(Op::FileWrite, 2), FLT_ERR_WRITE, kAfterWrite, true},
        SaveFailure{"compression_write_short", 24, failNth(Op::FileWrite, 3), FLT_ERR_WRITE, kAfterWrite, true},
        SaveFailure{"position_query_fails", 24, failNth(Op::FileSeek, 1), FLT_ERR_SEEK, kAfterWrite, true},
        SaveFailure{"packed_row_write_short", 24, failNth(Op::FileWrite, 4), FLT_ERR_WRITE, kAfterWrite, true},
        SaveFailure{"row_length_write_short", 24, failNth(Op::FileWrite, 5), FLT_ERR_WRITE, kAfterWrite, true},
        SaveFailure{"later_row_write_short", 1, failNth(Op::FileWrite, 8), FLT_ERR_WRITE, kAfterWrite, true},
        SaveFailure{"row_seek_fails", 24, failNth(Op::FileSeek, 2), FLT_ERR_SEEK, kAfterWrite, true},
        SaveFailure{"entry_seek_fails", 24, failNth(Op::FileSeek, 3), FLT_ERR_SEEK, kAfterWrite, true},
        SaveFailure{"complete", 24, [](tk::TestKernel &) {}, FLT_SUCCESS, kAfterWrite, true}),
    [](const testing::TestParamInfo<SaveFailure> &i) { return std::string(i.param.what); });

// Every kind runs twice, once with a begin that agrees and once with one that stops, because the
// end callback needs correct arguments in both cases.
TEST(SaveCallbacks, GetTheirArgumentsInTheContractsOrderForEveryKind) {
    struct Kind {
        int32_t depth;
        bool grey;
        int32_t rowOrder;
    };
    for (const Kind kind : {Kind{1, false, 0}, Kind{8, true, 0}, Kind{8, false, 2}, Kind{24, false, 0}, Kind{24, false, 2}}) {
        for (int32_t beginResult : {1, 0}) {
            tk::TestKernel k;
            tk::SaveImage img = image(kind.depth, 5, 3);
            // A palette of 256 equal entries whose components differ is no grey ramp, so this
            // image is saved as indexed.
            if (kind.depth == 8)
                img.palette = kind.grey ? k.makeGreyRamp() : k.makePalette(std::vector<FltColorEntry>(256, FltColorEntry{1, 2, 3, 0}));
            tk::SaveOptions o = options(kind.depth);
            o.rowOrder = kind.rowOrder;
            o.beginResult = beginResult;
            const tk::SaveRecord r = tk::runSave("out", img, o);
            EXPECT_EQ(r.status, beginResult);
            EXPECT_EQ(r.argumentFaults, std::vector<std::string>{}) << kind.depth << " bits, begin " << beginResult;
            // (depth + 7) / 8 is the number of channels: one for 1 and 8 bits, three for 24. Three
            // rows thus give 3 or 9 row calls, and none when begin stops the save.
            EXPECT_EQ(r.rowIndices.size(), beginResult == 1 ? 3u * ((kind.depth + 7) / 8) : 0u);
        }
    }
}

// The flags change by 0x10000 with each row call. Call i must see i steps, so the driver has to
// pass the present value each time and not one it kept from the beginning. Two rows in three
// channels make six calls.
TEST(SaveCallbacks, EachRowCallSeesSaveFlagsAsTheyAreThen) {
    tk::TestKernel k;
    tk::SaveOptions o = options(24);
    o.saveFlags = 0x3;
    o.saveFlagsStepPerRow = 0x10000;
    const tk::SaveRecord r = tk::runSave("out", image(24, 4, 2), o);
    ASSERT_EQ(r.status, FLT_SUCCESS);
    ASSERT_EQ(r.rowFlags.size(), 6u);
    for (size_t i = 0; i < r.rowFlags.size(); ++i)
        EXPECT_EQ(r.rowFlags[i], 0x3 + FLT_FLAG_24_TO_24 + static_cast<int32_t>(i) * 0x10000) << i;
    EXPECT_EQ(r.saveFlagsAfter, 0x3 + FLT_FLAG_24_TO_24 + 6 * 0x10000);
    EXPECT_EQ(r.argumentFaults, std::vector<std::string>{});
}

TEST(SaveRows, OpenTheFileForCreatingWithTheRuntimesFlags) {
    tk::TestKernel k;
    ASSERT_EQ(tk::runSave("out", image(24, 2, 2), options(24)).status, FLT_SUCCESS);
    for (const tk::Call &c : k.calls()) {
        // The log holds every kind of call, and the arguments mean something else for the others.
        if (c.op != Op::FileOpen) continue;
        EXPECT_EQ(c.arg1, 0x8302);
        EXPECT_EQ(c.arg2, 0x80);
    }
}

// The host delivers each row three times, once per channel, because the document stores whole
// planes one after another. Only 2 turns the pass round: order 1 gives the same sequence as 0.
// Bottom-up with three rows asks for 2, 1, 0 and then starts again.
TEST(SaveRows, EachChannelIsOnePassTopToBottomOrBottomUp) {
    for (int32_t rowOrder : {0, 2, 1}) {
        tk::TestKernel k;
        tk::SaveOptions o = options(24);
        o.rowOrder = rowOrder;
        const tk::SaveRecord r = tk::runSave("out", image(24, 4, 3), o);
        ASSERT_EQ(r.status, FLT_SUCCESS);
        const std::vector<int32_t> pass = rowOrder == 2 ? std::vector<int32_t>{2, 1, 0} : std::vector<int32_t>{0, 1, 2};
        std::vector<int32_t> expected;
        for (int c = 0; c < 3; ++c) expected.insert(expected.end(), pass.begin(), pass.end());
        EXPECT_EQ(r.rowIndices, expected) << rowOrder;
    }
}

// Calls 1 to 3 deliver channel 0 and call 4 the first row of channel 1. The fifth answer, 0, ends
// the save and becomes its status. This is no fault: the file stays, and everything is released in
// the usual order.
TEST(SaveRows, AStopAtTheFifthCallKeepsFourRowsAndTheirEntries) {
    tk::TestKernel k;
    tk::SaveOptions o = options(24);
    o.rowAnswer = [](int call) { return call == 5 ? 0 : 1; };
    const tk::SaveRecord r = tk::runSave("out", image(24, 3, 3), o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.endCalls, 1);
    const Bytes &doc = k.file("out");
    // Three rows of channel 0 and one of channel 1, each of 3 bytes packed as
    // a literal of 4 (no byte repeats its neighbour).
    const size_t table = 40, data = 40 + 2 * 3 * 3;
    // The table has room for all nine rows from the start, 18 bytes from 40 to 58. Four packed
    // rows of 4 bytes follow, so the document ends at 74.
    ASSERT_EQ(doc.size(), data + 4 * 4);
    for (size_t e = 0; e < 4; ++e) EXPECT_EQ(be16(doc, table + 2 * e), 4) << e;
    // Entries are written one at a time after their rows, so those of rows never delivered read as
    // zero.
    for (size_t e = 4; e < 9; ++e) EXPECT_EQ(be16(doc, table + 2 * e), 0) << e;
    EXPECT_EQ(lifecycle(k), kAfterWrite);
}

// Checks the front part field by field, then the first table entry and the first packed row. The
// table has one entry for each row of each channel, so where the data starts depends on the height
// and the channel count.
TEST(SaveDocument, TwentyFourBitsGatherEachChannelAndPlaceTheTable) {
    tk::TestKernel k;
    tk::SaveImage img = image(24, 10, 10);
    ASSERT_EQ(tk::runSave("out", img, options(24)).status, FLT_SUCCESS);
    const Bytes &doc = k.file("out");
    EXPECT_EQ(Bytes(doc.begin(), doc.begin() + 4), (Bytes{'8', 'B', 'P', 'S'}));
    EXPECT_EQ(be16(doc, 4), 1);
    EXPECT_EQ(Bytes(doc.begin() + 6, doc.begin() + 12), Bytes(6, 0));
    EXPECT_EQ(be16(doc, 12), 3);
    EXPECT_EQ(be32(doc, 14), 10u);
    EXPECT_EQ(be32(doc, 18), 10u);
    EXPECT_EQ(be16(doc, 22), 8);
    EXPECT_EQ(be16(doc, 24), psd::PSD_MODE_RGB);
    EXPECT_EQ(be32(doc, 26), 0u);
    // Two sections of length zero, then compression 1, packed rows.
    EXPECT_EQ(Bytes(doc.begin() + 30, doc.begin() + 40), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // First entry at 40, first packed row at 40 + 2 x 10 x 3 = 100: channel 0
    // of row 0 is every third byte of the delivered row.
    const uint16_t first = be16(doc, 40);
    // One header and ten bytes. The loop below relies on this being a single literal.
    ASSERT_EQ(first, 11);
    EXPECT_EQ(doc[100], 9);  // a literal of 10
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(doc[101 + i], img.rows[0][3 * i]) << i;
}

// The palette decides the mode. A grey image has no colour data and its table starts at 40; an
// indexed one carries 768 bytes of colours first, which moves the table to 808. Ten rows make a
// table of 20 bytes, so the data starts at 60 or 828.
TEST(SaveDocument, EightBitsAreGreyForAGreyRampAndIndexedOtherwise) {
    for (bool grey : {true, false}) {
        tk::TestKernel k;
        tk::SaveImage img = image(8, 10, 10);
        img.colorTable = grey ? greyTable() : colourTable();
        // The palette for the indexed case deliberately differs from the colour table: the colours
        // stored must come from the table, and the palette only shows that the image is not grey.
        img.palette = grey ? k.makeGreyRamp() : k.makePalette(std::vector<FltColorEntry>(256, FltColorEntry{1, 2, 3, 0}));
        ASSERT_EQ(tk::runSave("out", img, options(8)).status, FLT_SUCCESS);
        const Bytes &doc = k.file("out");
        EXPECT_EQ(be16(doc, 12), 1);
        EXPECT_EQ(be16(doc, 24), grey ? psd::PSD_MODE_GRAYSCALE : psd::PSD_MODE_INDEXED);
        EXPECT_EQ(be32(doc, 26), grey ? 0u : 768u);
        const size_t table = grey ? 40 : 808;
        EXPECT_EQ(be16(doc, table), 11);  // 10 distinct bytes: one literal
        EXPECT_EQ(doc[table + 20], 9);     // the first packed row at 60 or 828
        if (!grey) {
            // The colours lie in three planes of 256 bytes: all reds, then all greens, then all
            // blues. Entry 1 has its red at 31, its green at 287 and its blue at 543, holding 3,
            // 254 and 1.
            for (int i = 0; i < 256; ++i) {
                EXPECT_EQ(doc[30 + i], img.colorTable.entries[i].red);
                EXPECT_EQ(doc[30 + 256 + i], img.colorTable.entries[i].green);
                EXPECT_EQ(doc[30 + 512 + i], img.colorTable.entries[i].blue);
            }
        }
    }
}

// In a bitmap document a 0 bit is white. When entry 0 is white the rows go out as they are;
// otherwise every bit must be turned. The first two bytes, 1 and 4, then become 0xFE and 0xFB.
TEST(SaveDocument, OneBitRowsAreInvertedWhenEntryZeroIsNotWhite) {
    for (bool white : {true, false}) {
        tk::TestKernel k;
        tk::SaveImage img = image(1, 10, 2);
        img.colorTable = bitmapTable(white);
        for (Bytes &row : img.rows) row[3] = 0x0F;  // padding the encoder never sees
        const tk::SaveRecord r = tk::runSave("out", img, options(1));
        ASSERT_EQ(r.status, FLT_SUCCESS);
        const Bytes &doc = k.file("out");
        EXPECT_EQ(be16(doc, 22), 1);
        EXPECT_EQ(be16(doc, 24), psd::PSD_MODE_BITMAP);
        // Channel rows of 2 bytes, a work buffer of 4.
        bool sawWorkBuffer = false;
        // For an allocation arg0 is the size. Twice the channel row leaves room for the worst
        // packing, in which one byte becomes two.
        for (const tk::Call &c : k.calls()) sawWorkBuffer |= c.op == Op::MemAlloc && c.arg0 == 4;
        EXPECT_TRUE(sawWorkBuffer);
        ASSERT_EQ(be16(doc, 40), 3);  // a literal of two bytes
        const auto expect = [&](uint8_t b) { return white ? b : static_cast<uint8_t>(~b); };
        // Two rows make a table of 4 bytes, so the first packed row is at 44 and its data follows
        // the header byte.
        EXPECT_EQ(doc[44 + 1], expect(img.rows[0][0]));
        EXPECT_EQ(doc[44 + 2], expect(img.rows[0][1]));
        // The whole host row is complemented, padding included, not only
        // the two bytes encoded.
        ASSERT_EQ(img.bytesPerLine, 4);
        // The host's buffer holds the last row delivered, which is the bottom one in this top-down
        // pass.
        Bytes lastRow = img.rows.back();
        for (uint8_t &b : lastRow) b = expect(b);
        EXPECT_EQ(r.rowBufferAtEnd, lastRow);
    }
}

// Without rows there is neither a table nor pixel data, but the file is still created and complete
// up to the compression word. Indexed colours add their 768 bytes: 40 + 768 = 808.
TEST(SaveDocument, NoRowsLeaveTheFrontPartOnly) {
    for (bool indexed : {false, true}) {
        tk::TestKernel k;
        tk::SaveImage img = image(8, 4, 0);
        img.palette = indexed ? nullptr : k.makeGreyRamp();
        const tk::SaveRecord r = tk::runSave("out", img, options(8));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.rowIndices.empty());
        EXPECT_EQ(k.file("out").size(), indexed ? 808u : 40u);
    }
}

// What the begin callback hands out, outside what the save relies on.
struct Tamper {
    const char *what;
    int32_t depth;
    std::function<void(FltBitmap *&, uint8_t *&, FltColorTable *&)> change;
};

void PrintTo(const Tamper &c, std::ostream *os) { *os << c.what; }

class SaveContractTest : public testing::TestWithParam<Tamper> {};

// These checks must come after begin, which supplies the values, and before the create, so that a
// refusal leaves no file behind. The end callback is still owed, and no row is requested.
TEST_P(SaveContractTest, IsRefusedBeforeAnyFileExists) {
    tk::TestKernel k;
    tk::SaveOptions o = options(GetParam().depth);
    o.tamper = GetParam().change;
    const tk::SaveRecord r = tk::runSave("out", image(GetParam().depth, 9, 3), o);
    EXPECT_EQ(r.status, FLT_ERR_BPP);
    EXPECT_EQ(r.endCalls, 1);
    EXPECT_TRUE(r.rowIndices.empty());
    EXPECT_FALSE(k.hasFile("out"));
    EXPECT_EQ(k.imbalance(), "");
}

// The image is 9 pixels wide and 3 high. At 8 bits a channel row needs 9 bytes, so a bytesPerLine
// of 8 is one too few. The heights of 2 and 4 are refused because they disagree with the 3 rows of
// the image itself.
INSTANTIATE_TEST_SUITE_P(
    OutOfContract, SaveContractTest,
    testing::Values(Tamper{"no_prepared_image", 24, [](FltBitmap *&p, uint8_t *&, FltColorTable *&) { p = nullptr; }},
                    Tamper{"no_row_buffer", 8, [](FltBitmap *&, uint8_t *&b, FltColorTable *&) { b = nullptr; }},
                    Tamper{"no_colour_table_for_1_bit", 1, [](FltBitmap *&, uint8_t *&, FltColorTable *&table) { table = nullptr; }},
                    Tamper{"no_colour_table_for_indexed", 8, [](FltBitmap *&, uint8_t *&, FltColorTable *&table) { table = nullptr; }},
                    Tamper{"shorter_prepared_height", 24, [](FltBitmap *&p, uint8_t *&, FltColorTable *&) { p->height -= 1; }},
                    Tamper{"taller_prepared_height", 24, [](FltBitmap *&p, uint8_t *&, FltColorTable *&) { p->height += 1; }},
                    Tamper{"row_shorter_than_a_channel_row", 8, [](FltBitmap *&p, uint8_t *&, FltColorTable *&) { p->bytesPerLine = 8; }},
                    Tamper{"negative_width", 24, [](FltBitmap *&p, uint8_t *&, FltColorTable *&) { p->width = -9; }}),
    [](const testing::TestParamInfo<Tamper> &i) { return std::string(i.param.what); });

// Twenty pixels need 60 bytes. The values tried run from one byte short down to 0, and each must
// still save. This differs from 8 bits, where a short bytesPerLine is refused.
TEST(SaveDocument, ARgbRowReadsThreeBytesAPixelWhateverBytesPerLineSays) {
    // The host promises a 24-bit row buffer of 3 x width bytes besides
    // bytesPerLine; the harness hands out exactly that, so a read past it
    // is caught, and the document holds the host's pixels.
    for (int32_t bytesPerLine : {59, 40, 20, 0}) {
        tk::TestKernel k;
        tk::SaveImage img = image(24, 20, 3);
        // Changes only the value announced: the rows built above keep their 60 bytes.
        img.bytesPerLine = bytesPerLine;
        const tk::SaveRecord r = tk::runSave("out", img, options(24));
        ASSERT_EQ(r.status, FLT_SUCCESS) << bytesPerLine;
        const tk::InfoResult info = tk::runInfo("out");
        ASSERT_EQ(info.status, FLT_SUCCESS);
        const tk::LoadResult back = tk::runLoad("out", tk::targetFromInfo(info.info));
        ASSERT_EQ(back.status, FLT_SUCCESS);
        // Must hold before the rows are indexed below.
        ASSERT_EQ(back.rows.size(), 3u);
        for (size_t y = 0; y < 3; ++y)
            EXPECT_EQ(Bytes(back.rows[y].begin(), back.rows[y].begin() + 60), Bytes(img.rows[y].begin(), img.rows[y].begin() + 60))
                << bytesPerLine << " row " << y;
    }
}

TEST(SaveDocument, AWorkBufferBeyond32BitsIsOutOfMemory) {
    // An 8-bit image 1.2 billion pixels wide needs a 2.4 GB work buffer.
    tk::TestKernel k;
    // The real image is tiny. Only the prepared bitmap claims the great width, so the test itself
    // needs no such memory.
    tk::SaveImage img = image(8, 2, 1);
    img.palette = k.makeGreyRamp();
    tk::SaveOptions o = options(8);
    // Both values are raised together. With the width alone, the row would be shorter than a
    // channel row and be refused with FLT_ERR_BPP before the buffer size mattered. Twice
    // 1200000000 is 2400000000, more than a signed 32-bit size can hold.
    o.tamper = [](FltBitmap *&p, uint8_t *&, FltColorTable *&) { p->width = p->bytesPerLine = 1200000000; };
    const tk::SaveRecord r = tk::runSave("out", img, o);
    EXPECT_EQ(r.status, FLT_ERR_NOMEM);
    EXPECT_EQ(r.endCalls, 1);
    EXPECT_FALSE(k.hasFile("out"));
    EXPECT_EQ(k.imbalance(), "");
}

// The missing table that stops an indexed save is no obstacle here, since a grey document stores
// no colours.
TEST(SaveDocument, AGreyRampNeedsNoColourTable) {
    tk::TestKernel k;
    tk::SaveImage img = image(8, 4, 2);
    img.palette = k.makeGreyRamp();
    tk::SaveOptions o = options(8);
    o.tamper = [](FltBitmap *&, uint8_t *&, FltColorTable *&table) { table = nullptr; };
    EXPECT_EQ(tk::runSave("out", img, o).status, FLT_SUCCESS);
}

// A table entry is two bytes wide and cannot give a length above 65,535. Literals of 127 make 552
// headers here, 70,552 bytes in all. Runs of 100 make 700 packets of two bytes, 1,400 in all.
TEST(SaveDocument, ARowTheTableCannotHoldEndsTheSave) {
    // 70,000 bytes with no repeats pack to more than 65,535; the same width
    // of runs fits.
    for (bool repeats : {false, true}) {
        tk::TestKernel k;
        tk::SaveImage img;
        img.width = img.bytesPerLine = 70000;
        img.height = 1;
        img.palette = k.makeGreyRamp();
        Bytes row(70000);
        // Without repeats, neighbours differ by 7, or by 8 where i / 256 steps up, so no run can
        // form even after the byte wraps.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(repeats ? i / 100 : i * 7 + i / 256);
        img.rows.push_back(row);
        const tk::SaveRecord r = tk::runSave("out", img, options(8));
        EXPECT_EQ(r.status, repeats ? FLT_SUCCESS : FLT_ERR_WRITE);
        // The row that does not fit ends the save through the usual clean-up, so end still runs
        // once.
        EXPECT_EQ(r.endCalls, 1);
        EXPECT_EQ(k.imbalance(), "");
    }
}

}  // namespace
