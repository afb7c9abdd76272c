// The loading driver: gates, front part, colour set-up, row delivery and the
// clean-up on every way out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "psd/layout.h"
#include "tests/support/harness.h"
#include "tests/support/test_kernel.h"

// Declared by hand with C linkage so that the test can call the library's entry point directly.
extern "C" int DllMain(void *, uint32_t, void *);

namespace {

using tk::Bytes;
using tk::DocHeader;
using tk::Op;
using Trace = std::vector<std::string>;

// Only the size and the channel count are set; mode, depth and compression keep DocHeader's
// defaults.
DocHeader rgbHeader(int32_t width, int32_t height, int16_t channels = 3) {
    DocHeader h;
    h.width = width;
    h.height = height;
    h.channels = channels;
    return h;
}

// Plane c of a document: every byte tells its channel, row and column.
Bytes plane(int c, int32_t width, int32_t height) {
    // Values stay distinct while row and column are below 8 and the channel is below 4: channel 2,
    // row 1, column 2 gives 128 + 8 + 2 = 138. A larger picture would make a misplaced byte harder
    // to notice. A negative width yields an empty plane.
    Bytes p;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) p.push_back(static_cast<uint8_t>(c * 64 + y * 8 + x));
    return p;
}

// The planes follow one another whole, so a 3 x 3 picture has channel 0 at offset 40, channel 1 at
// 49, channel 2 at 58, and ends at 67. The cuts in the failure table are counted from these
// offsets.
Bytes rawRgb(int32_t width, int32_t height, int16_t channels = 3) {
    std::vector<Bytes> planes;
    for (int c = 0; c < channels; ++c) planes.push_back(plane(c, width, height));
    return tk::rawDocument(rgbHeader(width, height, channels), planes);
}

// The same picture with literal-packed rows: 3 x 3, three channels.
Bytes packedRgb() {
    // Each row packs to one packet header and three literal bytes. The file is 40 bytes of front
    // part, nine 2-byte table entries and nine rows of 4, 94 bytes in all.
    DocHeader h = rgbHeader(3, 3);
    h.compression = 1;
    std::vector<std::vector<Bytes>> rows;
    for (int c = 0; c < 3; ++c) {
        const Bytes p = plane(c, 3, 3);
        rows.emplace_back();
        for (int y = 0; y < 3; ++y) rows.back().push_back(tk::literalPackets(tk::rowOf(p, 3, y)));
    }
    return tk::packedDocument(h, rows);
}

Bytes withCompressionWord(Bytes doc, uint16_t word) {
    // The word's place depends on three section lengths, so each is read to find the next: with
    // empty sections the steps land on 30, 34 and 38. Only the word changes; the image data keeps
    // its encoding.
    const size_t resources = 30 + psd::readBe32(doc.data() + 26);
    const size_t layers = resources + 4 + psd::readBe32(doc.data() + resources);
    const size_t compression = layers + 4 + psd::readBe32(doc.data() + layers);
    doc[compression] = static_cast<uint8_t>(word >> 8);
    doc[compression + 1] = static_cast<uint8_t>(word);
    return doc;
}

Bytes negativeWidthPacked(int32_t width = -3) {
    DocHeader h = rgbHeader(width, 3);
    h.compression = 1;
    // Row data cannot be derived from a negative width, so every row is a fixed packet holding the
    // single literal 7. The load is expected to fail on the row size before the content matters.
    return tk::packedDocument(h, std::vector<std::vector<Bytes>>(3, std::vector<Bytes>(3, Bytes{0, 7})));
}

Bytes indexedDoc(int32_t colorDataLength = 768) {
    DocHeader h;
    h.mode = 2;
    h.channels = 1;
    h.width = 2;
    h.height = 2;
    // The operators bind as (i % 256) ^ ((i / 256) * 0x55), so the red, green and blue blocks are
    // i, i ^ 0x55 and i ^ 0xAA. Entry 1 is 1, 0x54, 0xAB, and swapped or shifted blocks cannot
    // pass for each other.
    for (int i = 0; i < 768; ++i) h.colorData.push_back(static_cast<uint8_t>(i % 256 ^ (i / 256) * 0x55));
    // A length of 0 leaves only 14 bytes after the header, namely two lengths, the compression
    // word and four pixels. That is how the failure table gets a colour table read that runs
    // short. The length must not be negative, as it also sizes the vector.
    if (colorDataLength != 768) {
        h.colorDataLength = colorDataLength;
        h.colorData.resize(static_cast<size_t>(colorDataLength));
    }
    return tk::rawDocument(h, {Bytes{1, 2, 3, 4}});
}

Bytes prefix(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

TEST(EntryPoints, DllMainReturnsOneForEveryReason) {
    // Windows refuses to load a library whose entry point returns 0 on process attach. The value
    // 99 lies outside the four defined reasons and must give the same answer.
    for (uint32_t reason : {0u, 1u, 2u, 3u, 99u}) EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1) << reason;
}

TEST(LoadGates, RefuseTargetDepthsBeforeAnythingElse) {
    for (int32_t bpp : {0, 2, 3, 5, 12, 33, 64, -8, INT32_MIN}) {
        tk::TestKernel k;
        // The name is null as well, so getting FLT_ERR_BPP rather than FLT_ERR_NONAME shows that
        // the depth is checked first.
        const tk::LoadResult r = tk::runLoad(nullptr, {bpp, 1, 4});
        EXPECT_EQ(r.status, FLT_ERR_BPP) << bpp;
        EXPECT_EQ(k.totalCalls(), 0) << bpp;
    }
}

TEST(LoadGates, RefuseANullNameWithoutOpeningAnything) {
    tk::TestKernel k;
    // A depth of 8 passes the earlier gate, which leaves the null name as the one thing to refuse.
    EXPECT_EQ(tk::runLoad(nullptr, {8, 1, 4}).status, FLT_ERR_NONAME);
    EXPECT_EQ(k.totalCalls(), 0);
    // An empty name is not refused: it goes to the open, which fails.
    EXPECT_EQ(tk::runLoad("", {8, 1, 4}).status, FLT_ERR_OPEN);
}

TEST(LoadGates, OpenForReadingWithTheRuntimesFlags) {
    tk::TestKernel k;
    k.addFile("doc", rawRgb(2, 2));
    ASSERT_EQ(tk::runLoad("doc", {24, 2, 8}).status, FLT_SUCCESS);
    const tk::Call &open = k.calls().front();
    ASSERT_EQ(open.op, Op::FileOpen);
    EXPECT_EQ(open.arg1, 0x8000);
    EXPECT_EQ(open.arg2, 0x100);
    EXPECT_EQ(k.imbalance(), "");
}

// One row of the driver's failure table: the document, the fault, and what
// the clean-up looks like from the close on.
struct FailureCase {
    const char *what;
    // A function rather than the bytes, so that each document is built inside its own test and not
    // when the parameter table is generated.
    std::function<Bytes()> document;
    // Left empty when the document itself causes the failure; the test checks for that before
    // calling it.
    std::function<void(tk::TestKernel &)> fault;
    int32_t status;
    // Counts the callbacks made before the failure, so rows finished earlier are still expected to
    // have reached the host.
    size_t rowsDelivered;
    Trace cleanUp;
    bool paletteUntouched = false;  // the failure comes before a palette is made
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.what; }

// The four traces follow how far a load got: file open, target set up, input buffer allocated, row
// buffer allocated. The test takes more than one step to mean that the colour set-up was reached,
// so a new trace must keep that meaning.
const Trace kCloseOnly{"close"};
const Trace kRelease{"close", "bitmapRelease"};
const Trace kReleaseFreeInput{"close", "bitmapRelease", "free"};
const Trace kFull{"close", "bitmapRelease", "free", "free"};

class LoadFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailureTest, ReturnsTheStatusAndCleansUpInOrder) {
    const FailureCase &c = GetParam();
    tk::TestKernel k;
    k.addFile("doc", c.document());
    // The fault is armed after the file is added and before the load, so its count runs over the
    // load's own calls.
    if (c.fault) c.fault(k);
    const tk::LoadResult r = tk::runLoad("doc", {24, 3, 9});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.rows.size(), c.rowsDelivered);
    EXPECT_EQ(k.traceFromLast(Op::FileClose), c.cleanUp);
    // The trace starts at the last close and would not show an earlier one, so the count has to
    // rule out a double close.
    EXPECT_EQ(k.count(Op::FileClose), 1);
    EXPECT_EQ(k.count(Op::BitmapRelease), c.cleanUp.size() > 1 ? 1 : 0);
    EXPECT_EQ(k.imbalance(), "");
    // The colour set-up was reached: its fields are written before anything
    // can fail in it.
    if (c.cleanUp.size() > 1) {
        EXPECT_EQ(r.bitmap.rowOrder, 0);
        EXPECT_EQ(r.bitmap.auxField, 0);
    }
    if (c.paletteUntouched) {
        EXPECT_EQ(r.bitmap.colorCount, 0);
        // The handle is filled byte by byte with the pattern expected in the target, so the two
        // compare equal only if the load left the field alone.
        FltPalette untouched;
        std::memset(&untouched, 0x5A, sizeof untouched);
        EXPECT_EQ(r.bitmap.palette, untouched);
        EXPECT_EQ(k.count(Op::PaletteCreate), 0);
    }
}

std::function<void(tk::TestKernel &)> failNth(Op op, int nth) {
    // Captures by value because the returned function runs long after the arguments are gone. The
    // count starts at 1.
    return [=](tk::TestKernel &k) { k.failCall(op, nth); };
}

// Cuts at 33, 37 and 39 each fall inside one field of the front part. Cutting the raw file at 48
// takes the last byte of channel 0 and all that follows, so row 0 fails; cutting at 66 spoils only
// row 2 of channel 2, so two rows arrive. In the packed file, 92 of 94 bytes likewise leave just
// the ninth packed row short. The first allocation is the input buffer and the second the row
// buffer, hence their different traces.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadFailureTest,
    testing::Values(
        FailureCase{"header_short", [] { return prefix(rawRgb(3, 3), 29); }, nullptr, FLT_ERR_READ, 0, kCloseOnly},
        FailureCase{"header_read_fails", [] { return rawRgb(3, 3); }, failNth(Op::FileRead, 1), FLT_ERR_READ, 0,
                    kCloseOnly},
        FailureCase{"resources_length_short", [] { return prefix(rawRgb(3, 3), 33); }, nullptr, FLT_ERR_READ, 0,
                    kCloseOnly},
        FailureCase{"layer_length_short", [] { return prefix(rawRgb(3, 3), 37); }, nullptr, FLT_ERR_READ, 0,
                    kCloseOnly},
        FailureCase{"compression_short", [] { return prefix(rawRgb(3, 3), 39); }, nullptr, FLT_ERR_READ, 0,
                    kCloseOnly},
        // Seeks of an indexed load: past the colour data, the position
        // query, then the one to offset 30.
        FailureCase{"indexed_seek_to_colour_table_fails", [] { return indexedDoc(); }, failNth(Op::FileSeek, 3),
                    FLT_ERR_SEEK, 0, kRelease, true},
        FailureCase{"indexed_colour_table_short", [] { return indexedDoc(0); }, nullptr, FLT_ERR_READ, 0, kRelease,
                    true},
        FailureCase{"indexed_colour_table_read_fails", [] { return indexedDoc(); }, failNth(Op::FileRead, 5),
                    FLT_ERR_READ, 0, kRelease, true},
        // A negative width makes a negative row size: no buffer, in either branch.
        FailureCase{"negative_row_size", [] { return tk::rawDocument(rgbHeader(-3, 3), {Bytes(9), Bytes(9), Bytes(9)}); },
                    nullptr, FLT_ERR_NOMEM, 0, kRelease},
        FailureCase{"packed_negative_row_size", [] { return negativeWidthPacked(); }, nullptr, FLT_ERR_NOMEM, 0, kRelease},
        // A width of -1 at 8 bits is -8 bits: still no row, not an empty one.
        FailureCase{"width_minus_one", [] { return tk::rawDocument(rgbHeader(-1, 3), {Bytes(3), Bytes(3), Bytes(3)}); },
                    nullptr, FLT_ERR_NOMEM, 0, kRelease},
        FailureCase{"packed_width_minus_one", [] { return negativeWidthPacked(-1); }, nullptr, FLT_ERR_NOMEM, 0, kRelease},
        FailureCase{"input_buffer_not_allocated", [] { return rawRgb(3, 3); }, failNth(Op::MemAlloc, 1),
                    FLT_ERR_NOMEM, 0, kRelease},
        FailureCase{"row_buffer_not_allocated", [] { return rawRgb(3, 3); }, failNth(Op::MemAlloc, 2), FLT_ERR_NOMEM,
                    0, kReleaseFreeInput},
        // Channel 0's plane is cut in its last row, so channel 1's first row is
        // missing and row 0 already fails.
        FailureCase{"image_data_ends_in_the_first_plane", [] { return prefix(rawRgb(3, 3), 40 + 3 + 3 + 2); },
                    nullptr, FLT_ERR_READ, 0, kFull},
        FailureCase{"image_data_ends_in_the_last_plane", [] { return prefix(rawRgb(3, 3), 40 + 9 + 9 + 8); },
                    nullptr, FLT_ERR_READ, 2, kFull},
        FailureCase{"complete", [] { return rawRgb(3, 3); }, nullptr, FLT_SUCCESS, 3, kFull},
        // The packed branch: 40 bytes of front part, 18 of table, rows of 4.
        FailureCase{"packed_input_buffer_not_allocated", packedRgb, failNth(Op::MemAlloc, 1), FLT_ERR_NOMEM, 0, kRelease},
        FailureCase{"packed_row_buffer_not_allocated", packedRgb, failNth(Op::MemAlloc, 2), FLT_ERR_NOMEM, 0,
                    kReleaseFreeInput},
        FailureCase{"packed_table_read_in_set_up_fails", packedRgb, failNth(Op::FileRead, 6), FLT_ERR_READ, 0, kFull},
        // Reads: header, two lengths, compression, six entries summed, then
        // entry and row of each channel for each row: row 1's first entry is
        // the 17th read.
        FailureCase{"packed_row_entry_read_fails", packedRgb, failNth(Op::FileRead, 17), FLT_ERR_READ, 1, kFull},
        FailureCase{"packed_row_read_fails", packedRgb, failNth(Op::FileRead, 18), FLT_ERR_READ, 1, kFull},
        FailureCase{"packed_rows_end_in_the_last_channel", [] { return prefix(packedRgb(), 40 + 18 + 4 * 8 + 2); },
                    nullptr, FLT_ERR_READ, 2, kFull},
        FailureCase{"packed_complete", packedRgb, nullptr, FLT_SUCCESS, 3, kFull}),
    [](const testing::TestParamInfo<FailureCase> &i) { return std::string(i.param.what); });

// A return of 1 carries on, and each value tried here ends the load and becomes its status. The 2
// shows that not every nonzero value continues, and FLT_ERR_READ that a stop value is passed
// through even when it equals one of the driver's own codes.
TEST(LoadRows, ACallbackStopValueEndsTheLoadUnchanged) {
    for (int32_t stop : {0, 2, -1, FLT_ERR_READ}) {
        tk::TestKernel k;
        k.addFile("doc", rawRgb(3, 6));
        const tk::LoadResult r = tk::runLoad("doc", {24, 6, 9}, [&](int32_t row) { return row == 3 ? stop : 1; });
        EXPECT_EQ(r.status, stop);
        EXPECT_EQ(r.indices, (std::vector<int32_t>{0, 1, 2, 3}));
        // Nothing is read after the stopping row; the full clean-up follows.
        EXPECT_EQ(k.traceFromLast(Op::Note), (Trace{"row 3", "close", "bitmapRelease", "free", "free"}));
        EXPECT_EQ(k.imbalance(), "");
    }
}

TEST(LoadRows, StopAtTheFirstRowStillReleasesTheTarget) {
    tk::TestKernel k;
    k.addFile("doc", rawRgb(3, 6));
    const tk::LoadResult r = tk::runLoad("doc", {24, 6, 9}, [](int32_t) { return 0; });
    EXPECT_EQ(r.status, 0);
    // The row is handed over before the callback's answer is known, so a stop at row 0 still
    // counts one delivery.
    EXPECT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(k.count(Op::BitmapRelease), 1);
    EXPECT_EQ(k.imbalance(), "");
}

TEST(LoadRows, FlagsMarkTheFirstAndLastRow) {
    // Every row carries 3; the first adds 4 and the last adds 8. Rows of a three-row load thus get
    // 7, 3 and 11, and a single row is both first and last, giving 15.
    const std::vector<std::pair<int32_t, std::vector<int32_t>>> cases{
        {1, {15}}, {2, {7, 11}}, {3, {7, 3, 11}}, {5, {7, 3, 3, 3, 11}}};
    for (const auto &[height, flags] : cases) {
        tk::TestKernel k;
        // The document has five rows throughout while the target asks for one to five. The
        // last-row mark must follow the target's height, not the document's.
        k.addFile("doc", rawRgb(2, 5));
        const tk::LoadResult r = tk::runLoad("doc", {24, height, 6});
        EXPECT_EQ(r.status, FLT_SUCCESS);
        EXPECT_EQ(r.flags, flags) << height;
    }
}

TEST(LoadRows, PassTheHostsValuesAndOneRowEachCall) {
    tk::TestKernel k;
    k.addFile("doc", rawRgb(2, 2));
    const tk::LoadResult r = tk::runLoad("doc", {24, 2, 6});
    EXPECT_EQ(r.indices, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(r.rowCounts, (std::vector<int32_t>{1, 1}));
    // The two host values differ, so a callback with these arguments swapped would be caught.
    EXPECT_EQ(r.userData, (std::vector<int32_t>{0x5678, 0x5678}));
    EXPECT_EQ(r.passValues, (std::vector<int32_t>{0x1234, 0x1234}));
}

TEST(LoadRows, NoRowsForATargetWithoutHeightButBuffersComeAndGo) {
    // Reads: the header, two section lengths and the compression word, and
    // in the packed branch the set-up's sums of channels 0 and 1 (3 entries
    // each). Nothing is read after the set-up.
    for (const bool packed : {false, true}) {
        for (int32_t height : {0, -1, INT32_MIN}) {
            tk::TestKernel k;
            k.addFile("doc", packed ? packedRgb() : rawRgb(3, 3));
            const tk::LoadResult r = tk::runLoad("doc", {24, height, 9});
            EXPECT_EQ(r.status, FLT_SUCCESS);
            EXPECT_TRUE(r.rows.empty());
            // Both buffers are allocated before the row loop is entered, so they must be freed
            // even when it delivers nothing.
            EXPECT_EQ(k.count(Op::MemAlloc), 2);
            // Channel 0 starts right after the table, channel 1 after the sum of channel 0's
            // entries, and channel 2 after both sums. The last channel's own entries need no
            // adding up, which makes 6 entry reads and 10 reads in all.
            EXPECT_EQ(k.count(Op::FileRead), packed ? 4 + 2 * 3 : 4) << height;
            EXPECT_EQ(k.imbalance(), "");
        }
    }
}

TEST(LoadBranches, EveryCompressionWordButZeroIsPackBits) {
    tk::TestKernel k;
    k.addFile("raw", rawRgb(3, 3));
    const tk::LoadResult expected = tk::runLoad("raw", {24, 3, 9});
    ASSERT_EQ(expected.status, FLT_SUCCESS);
    for (const int word : {1, 2, 3, 256, 65535}) {
        // Only the word differs between rounds, and the rows stay packed. 256 has a zero low byte,
        // so it would be taken for raw data if that byte alone were tested.
        k.addFile("doc", withCompressionWord(packedRgb(), static_cast<uint16_t>(word)));
        // Without this, a matching allocation from an earlier round would satisfy the buffer check
        // below.
        k.clearLog();
        const tk::LoadResult r = tk::runLoad("doc", {24, 3, 9});
        EXPECT_EQ(r.status, FLT_SUCCESS) << word;
        EXPECT_EQ(r.rows, expected.rows) << word;
        // The packed branch's input buffer holds the largest row-length entry,
        // then the three channel rows (16 bytes each, rounded) decoded.
        bool packedBuffer = false;
        // For this picture the size is 65536 + 2048 + 48 = 67632 bytes, each 3-byte channel row
        // being rounded up to 16.
        for (const tk::Call &c : k.calls()) packedBuffer |= c.op == Op::MemAlloc && c.arg0 == 65536 + 2048 + 3 * 16;
        EXPECT_TRUE(packedBuffer) << word;
    }
}

// A host that changes the descriptor's height from its callback: the rows
// delivered and the last-row flag both follow the height asked for at the
// start.
int32_t FLT_CALL shrinkHeightOnFirstRow(int32_t, FltBitmap *bitmap, uint8_t *, int32_t flags, int32_t, int32_t,
                                        int32_t) {
    // The host's own field in the descriptor carries the caller's vector, which must outlive the
    // load. Returning 1 keeps the rows coming although the height now says 1.
    auto *seen = static_cast<std::vector<int32_t> *>(bitmap->hostData);
    seen->push_back(flags);
    bitmap->height = 1;
    return 1;
}

TEST(LoadRows, TheLastRowFlagCountsTheRowsTheLoopDelivers) {
    for (const bool packed : {false, true}) {
        tk::TestKernel k;
        k.addFile("doc", packed ? packedRgb() : rawRgb(3, 3));
        std::vector<int32_t> flags;
        // Set up by hand instead of through runLoad, because this callback needs its own hostData
        // and writes to the descriptor. If the loop reread the height, it would end after row 0
        // with the flags 7 alone.
        FltBitmap target{};
        target.hostData = &flags;
        target.bitsPerPixel = 24;
        target.height = 3;
        target.bytesPerLine = 9;
        FltLoadParams p{};
        p.fileName = "doc";
        p.bitmap = &target;
        p.rowCallback = shrinkHeightOnFirstRow;
        EXPECT_EQ(fltLoad(&p), FLT_SUCCESS);
        EXPECT_EQ(flags, (std::vector<int32_t>{7, 3, 11})) << packed;
    }
}

TEST(LoadRows, DecodeDocumentsWhateverTheirSignatureOrVersion) {
    tk::TestKernel k;
    Bytes doc = rawRgb(2, 1);
    // Changes a signature byte and the low byte of the version. The describe call refuses such
    // edits with FLT_ERR_FORMAT, whereas the load goes on to decode.
    doc[0] = 'X';
    doc[5] = 7;
    k.addFile("doc", doc);
    const tk::LoadResult r = tk::runLoad("doc", {24, 1, 6});
    EXPECT_EQ(r.status, FLT_SUCCESS);
    // Channels are interleaved in file order: pixel 0 is 0, 64, 128 and pixel 1 is 1, 65, 129,
    // which fills the 6-byte line exactly.
    EXPECT_EQ(r.rows.at(0), (Bytes{0, 64, 128, 1, 65, 129}));
}

// Colour set-up by mode and target depth.
struct ColourCase {
    const char *what;
    int16_t mode;
    int32_t targetBpp;
    int32_t colorCount;
    int paletteKind;  // 0 untouched, 1 bitmap pair, 2 grey ramp
    // Set for the 16-bit targets, which get a bit range of 0 to 15 and a value range of 0 to 65535
    // and no palette.
    bool ranges;
};

void PrintTo(const ColourCase &c, std::ostream *os) { *os << c.what; }

class LoadColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(LoadColourTest, GivesTheTargetItsPalette) {
    const ColourCase &c = GetParam();
    tk::TestKernel k;
    DocHeader h;
    h.mode = c.mode;
    h.channels = 1;
    h.width = 16;
    h.height = 1;
    h.depth = c.targetBpp == 16 ? 16 : 8;
    // Pixels are not checked here, so one plane of zeros serves every mode. Its 64 bytes exceed a
    // 16-pixel row at 16 bits, which takes 32.
    k.addFile("doc", tk::rawDocument(h, {Bytes(64, 0)}));
    const tk::LoadResult r = tk::runLoad("doc", {c.targetBpp, 1, 64});
    ASSERT_EQ(r.status, FLT_SUCCESS);
    EXPECT_EQ(r.bitmap.rowOrder, 0);
    EXPECT_EQ(r.bitmap.auxField, 0);
    EXPECT_EQ(r.bitmap.colorCount, c.colorCount);
    if (c.paletteKind == 0) {
        FltPalette untouched;
        std::memset(&untouched, 0x5A, sizeof untouched);
        EXPECT_EQ(r.bitmap.palette, untouched);
    } else {
        ASSERT_NE(r.bitmap.palette, nullptr);
        const FltColorEntry *e = krnPaletteEntries(r.bitmap.palette);
        ASSERT_EQ(krnPaletteCount(r.bitmap.palette), c.paletteKind == 1 ? 2 : 256);
        // Sums of the three components tell the palettes apart. The bitmap pair starts with white,
        // 3 x 255 = 765, then black; the grey ramp starts at 0 and its entry 1 is 1 + 1 + 1 = 3.
        EXPECT_EQ(e[0].red + e[0].green + e[0].blue, c.paletteKind == 1 ? 765 : 0);
        EXPECT_EQ(e[1].red + e[1].green + e[1].blue, c.paletteKind == 1 ? 0 : 3);
    }
    if (c.ranges) {
        EXPECT_EQ(r.bitmap.bitRangeLow, 0);
        EXPECT_EQ(r.bitmap.bitRangeHigh, 15);
        EXPECT_EQ(r.bitmap.valueRangeLow, 0);
        EXPECT_EQ(r.bitmap.valueRangeHigh, 65535);
    } else {
        // For other depths the range fields must not be written at all, so the fill pattern is
        // still there.
        EXPECT_EQ(r.bitmap.bitRangeHigh, 0x5A5A5A5A);
    }
}

// Mode 8, which the describe call refuses with FLT_ERR_MODE, is loaded like grey: a ramp at 8
// bits, ranges at 16. Mode 9 gets no palette, as with rgb.
INSTANTIATE_TEST_SUITE_P(Modes, LoadColourTest,
                         testing::Values(ColourCase{"bitmap", 0, 1, 2, 1, false},
                                         ColourCase{"grey", 1, 8, 256, 2, false},
                                         ColourCase{"grey_into_16_bits", 1, 16, 0, 0, true},
                                         ColourCase{"duotone", 8, 8, 256, 2, false},
                                         ColourCase{"duotone_into_16_bits", 8, 16, 0, 0, true},
                                         ColourCase{"rgb", 3, 24, 0, 0, false},
                                         ColourCase{"rgb_into_16_bits", 3, 16, 0, 0, true},
                                         ColourCase{"lab", 9, 24, 0, 0, false}),
                         [](const testing::TestParamInfo<ColourCase> &i) { return std::string(i.param.what); });

Bytes indexedWithShortColourData() {
    DocHeader h;
    h.mode = 2;
    h.channels = 1;
    h.width = 2;
    h.height = 2;
    // The colour data covers offsets 30 to 45 and the resource length 46 to 49. A 768-byte read
    // from 30 therefore runs on through the first 748 resource bytes, and the 800 supplied are
    // enough for it.
    h.colorData.assign(16, 9);
    for (int i = 0; i < 800; ++i) h.resources.push_back(static_cast<uint8_t>(i * 7));
    return tk::rawDocument(h, {Bytes{1, 2, 3, 4}});
}

TEST(LoadColour, IndexedTableIsRead768BytesFromOffset30AsRedGreenBlue) {
    // With colorDataLength 16 the table still takes the 768 bytes at 30.
    for (const Bytes &doc : {indexedDoc(), indexedWithShortColourData()}) {
        tk::TestKernel k;
        k.addFile("doc", doc);
        const tk::LoadResult r = tk::runLoad("doc", {8, 2, 4});
        ASSERT_EQ(r.status, FLT_SUCCESS);
        ASSERT_EQ(r.bitmap.colorCount, 256);
        // Stops the test if the palette is smaller, because the loop below indexes 256 entries.
        ASSERT_EQ(krnPaletteCount(r.bitmap.palette), 256);
        const FltColorEntry *e = krnPaletteEntries(r.bitmap.palette);
        // The table is three blocks of 256 rather than triples: entry 1 takes its red from offset
        // 31, its green from 287 and its blue from 543.
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(e[i].red, doc[static_cast<size_t>(30 + i)]);
            EXPECT_EQ(e[i].green, doc[static_cast<size_t>(30 + 256 + i)]);
            EXPECT_EQ(e[i].blue, doc[static_cast<size_t>(30 + 512 + i)]);
            EXPECT_EQ(e[i].zero, 0);
        }
        // The pixel branch positions itself afresh after the table read.
        EXPECT_EQ(r.rows.at(1), (Bytes{3, 4, 0, 0}));
    }
}

}  // namespace

namespace {

// The picture of packedRgb with every packed row ended by a no-op byte, as
// some writers end them.
Bytes packedRgbWithPadBytes() {
    tk::DocHeader h = rgbHeader(3, 3);
    h.compression = 1;
    std::vector<std::vector<Bytes>> rows;
    for (int c = 0; c < 3; ++c) {
        const Bytes p = plane(c, 3, 3);
        rows.emplace_back();
        for (int y = 0; y < 3; ++y) {
            Bytes packed = tk::literalPackets(tk::rowOf(p, 3, y));
            // 0x80 is the PackBits no-op: it yields no pixels but still takes up a byte. Each
            // packed row is thus 5 bytes, a packet header, three literals and this one.
            packed.push_back(0x80);
            rows.back().push_back(packed);
        }
    }
    return tk::packedDocument(h, rows);
}

TEST(PackedRows, AFileCutAfterTheLastNeededPacketLoadsWhole) {
    tk::TestKernel k;
    k.addFile("raw", rawRgb(3, 3));
    const tk::LoadResult expected = tk::runLoad("raw", {24, 3, 9});
    const Bytes whole = packedRgbWithPadBytes();
    struct Cut {
        size_t missing;
        int32_t status;
    };
    // Missing the pad byte: every pixel is there. Missing one more: the last
    // literal lacks a byte.
    for (const Cut c : {Cut{0, FLT_SUCCESS}, Cut{1, FLT_SUCCESS}, Cut{2, FLT_ERR_READ}, Cut{5, FLT_ERR_READ}}) {
        // The cut always falls in the last packed row, channel 2 of row 2. With one byte missing,
        // 4 of its 5 bytes remain and decode to all three pixels, so a short read alone must not
        // fail the load; with five missing, nothing of that row is left.
        k.addFile("doc", prefix(whole, whole.size() - c.missing));
        const tk::LoadResult r = tk::runLoad("doc", {24, 3, 9});
        EXPECT_EQ(r.status, c.status) << c.missing;
        if (c.status == FLT_SUCCESS) {
            EXPECT_EQ(r.rows, expected.rows) << c.missing;
        } else {
            // Rows 0 and 1 have all their channel data ahead of the cut, so they are delivered
            // before the error.
            EXPECT_EQ(r.rows.size(), 2u) << c.missing;
        }
    }
}

}  // namespace
