/*
 * Checks the decoding of PackBits-style rows, first on bare buffers and then through whole
 * documents loaded with the test kernel. The buffer tests compare unpackRow, interleavePlanes and
 * their portable forms with fixed results or with a plain byte-at-a-time reckoning. The document
 * tests build header, entry table and rows, run a load, and check the rows handed over, at times
 * also the kernel calls made. unpackByPacket is the reference for both levels. The random tests
 * use fixed seeds, so a reported trial can be run again.
 */
#include <gtest/gtest.h>

#include <random>

#include "psd/read/interleave_planes.h"
#include "psd/read/unpack_row.h"
#include "tests/support/harness.h"
#include "tests/support/test_kernel.h"

namespace {

using tk::Bytes;

// One decoding: packed goes in, wanted is the row length asked for, and expected is the whole row
// afterwards, including zeros filled in where the packets gave out.
struct UnpackCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char *what;
    Bytes packed;
    int32_t wanted;
    Bytes expected;
    // Counts bytes that came from packets, not the zeros after them: literal_runs_out fills 3
    // bytes but yields 1. A packet that is cut counts only as far as the row goes.
    int32_t yielded;
};

// GoogleTest finds this by the argument's type and uses it in failure messages; otherwise it would
// dump the struct's raw bytes.
void PrintTo(const UnpackCase &c, std::ostream *os) { *os << c.what; }

class UnpackTest : public testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackTest, ExpandsWithinThePackedBytesAndTheRow) {
    const UnpackCase &c = GetParam();
    // Exactly sized buffers: the sanitizers catch a byte read or written past them.
    auto packed = std::make_unique<uint8_t[]>(c.packed.size() + 1);
    std::copy(c.packed.begin(), c.packed.end(), packed.get());
    auto out = std::make_unique<uint8_t[]>(static_cast<size_t>(c.wanted) + 1);
    // The 0xEE filling differs from zero, so the zeros expected after short input must have been
    // written by the decoder.
    std::fill(out.get(), out.get() + c.wanted, 0xEE);
    const int32_t yielded = psd::unpackRow(packed.get(), static_cast<int32_t>(c.packed.size()), out.get(), 1, c.wanted);
    EXPECT_EQ(Bytes(out.get(), out.get() + c.wanted), c.expected);
    EXPECT_EQ(yielded, c.yielded);
}

Bytes repeated(uint8_t value, size_t n) { return Bytes(n, value); }

// The vector is first filled with the header throughout; copying the data from index 1 leaves the
// header standing at index 0.
Bytes withHeader(uint8_t header, const Bytes &data) {
    Bytes b(data.size() + 1, header);
    std::copy(data.begin(), data.end(), b.begin() + 1);
    return b;
}

Bytes counting(size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
}

// A header read as signed h gives h + 1 literal bytes when it is 0 or more, and 1 - h copies of
// the next byte when it is -1 to -127. So 0x02 takes 3 literals, 0xFE (-2) repeats 3 times and
// 0x81 (-127) 128 times, while 0x80 stands alone without a data byte. In "mixed", 1 + 4 + 3 bytes
// make the 8 wanted.
INSTANTIATE_TEST_SUITE_P(
    Packets, UnpackTest,
    testing::Values(
        UnpackCase{"repeat", {0xFE, 0x41}, 3, {0x41, 0x41, 0x41}, 3},
        UnpackCase{"literal", {0x02, 0x41, 0x42, 0x43}, 3, {0x41, 0x42, 0x43}, 3},
        UnpackCase{"literal_longer_than_the_row_is_cut", {0x05, 1, 2, 3, 4, 5, 6}, 3, {1, 2, 3}, 3},
        UnpackCase{"repeat_longer_than_the_row_is_cut", {0xF0, 0x41}, 5, repeated(0x41, 5), 5},
        UnpackCase{"minus_128_is_skipped", {0x80, 0xFE, 0x41}, 3, {0x41, 0x41, 0x41}, 3},
        UnpackCase{"literal_of_128", withHeader(0x7F, counting(128)), 128, counting(128), 128},
        UnpackCase{"repeat_of_128", {0x81, 0x07}, 128, repeated(7, 128), 128},
        UnpackCase{"mixed", {0x00, 0x41, 0xFD, 0x42, 0x02, 0x43, 0x43, 0x44}, 8,
                   {0x41, 0x42, 0x42, 0x42, 0x42, 0x43, 0x43, 0x44}, 8},
        UnpackCase{"no_packets_leave_zeros", {}, 3, {0, 0, 0}, 0},
        UnpackCase{"literal_runs_out", {0x05, 0x41}, 3, {0x41, 0, 0}, 1},
        UnpackCase{"repeat_without_its_byte", {0xFE}, 3, {0, 0, 0}, 0},
        UnpackCase{"repeat_without_its_byte_after_a_literal", {0x00, 0x41, 0xFE}, 3, {0x41, 0, 0}, 1},
        UnpackCase{"header_after_the_last_packet_missing", {0x00, 0x41}, 3, {0x41, 0, 0}, 1},
        UnpackCase{"nothing_wanted", {0xFE, 0x41}, 0, {}, 0}),
    [](const testing::TestParamInfo<UnpackCase> &i) { return std::string(i.param.what); });

// Starting at index 1 with step 3, the three bytes belong at 1, 4 and 7. 0xFF is a run of two, so
// they come from two packets, which shows that the step carries over from one packet to the next.
TEST(Unpack, WritesEveryStepthByteOnly) {
    uint8_t out[9];
    std::fill(out, out + 9, 0xEE);
    const uint8_t packed[] = {0xFF, 0x41, 0x00, 0x42};
    EXPECT_EQ(psd::unpackRow(packed, 4, out + 1, 3, 3), 3);
    EXPECT_EQ(Bytes(out, out + 9), (Bytes{0xEE, 0x41, 0xEE, 0xEE, 0x41, 0xEE, 0xEE, 0x42, 0xEE}));
}

// The decoding rule one packet at a time, into a row of its own.
Bytes unpackByPacket(const Bytes &packed, size_t wanted) {
    Bytes out;
    size_t at = 0;
    while (out.size() < wanted && at < packed.size()) {
        // The signed reading decides the kind of packet: 0xFE becomes -2, a run, where an unsigned
        // value would pass for a literal.
        const auto h = static_cast<int8_t>(packed[at++]);
        if (h >= 0) {
            // A literal copies h + 1 bytes, hence <=, and stops early when either the input or the
            // row is used up.
            for (int k = 0; k <= h && at < packed.size() && out.size() < wanted; ++k) out.push_back(packed[at++]);
        } else if (h != -128) {
            // A run header as the last byte has no value to repeat; what was decoded before it is
            // kept.
            if (at >= packed.size()) break;
            const uint8_t v = packed[at++];
            for (int k = 0; k < 1 - h && out.size() < wanted; ++k) out.push_back(v);
        }
    }
    // Only ever lengthens the row, as both loops stop at wanted; the missing tail becomes zeros,
    // as unpackRow is expected to leave it.
    out.resize(wanted, 0);
    return out;
}

TEST(Unpack, AnyPacketsIntoAnyStepMatchThePacketByPacketRule) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 4000; ++trial) {
        Bytes packed(rng() % 900);
        // About a third of the bytes come from 0x78 to 0x7F or 0xF8 to 0xFF. As headers these are
        // literals of 121 to 128 bytes and runs of 2 to 9, so long copies and short runs turn up
        // often beside purely random packets.
        for (auto &b : packed) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 8 + (rng() % 2 ? 0x78 : 0xF8) : rng());
        const int32_t step = std::vector<int32_t>{1, 3, 4, 2}[rng() % 4];
        const auto wanted = static_cast<int32_t>(rng() % 700);
        const int32_t channel = static_cast<int32_t>(rng() % static_cast<unsigned>(step));
        // A row of step-byte pixels; only this channel's bytes may change.
        const size_t size = static_cast<size_t>(wanted) * static_cast<size_t>(step);
        auto row = std::make_unique<uint8_t[]>(size + 1);
        const Bytes expected = unpackByPacket(packed, static_cast<size_t>(wanted));
        // Both the decoder as it runs here and its portable form.
        for (auto *decode : {&psd::unpackRow, &psd::unpackRowPortable}) {
            // Refilled for each decoder, so the second cannot pass on the first one's output. The
            // value depends on the position, which shows up a neighbouring channel's byte that was
            // overwritten.
            for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(i * 7);
            if (wanted > 0) decode(packed.data(), static_cast<int32_t>(packed.size()), row.get() + channel, step, wanted);
            for (size_t i = 0; i < size; ++i) {
                const bool mine = static_cast<int32_t>(i % static_cast<size_t>(step)) == channel;
                // With step 3 and channel 1, byte 7 is this channel's (7 % 3 = 1) and must hold
                // expected[2]; byte 8 must still hold its filling.
                const uint8_t want = mine ? expected[i / static_cast<size_t>(step)] : static_cast<uint8_t>(i * 7);
                ASSERT_EQ(row[i], want) << "trial " << trial << " byte " << i << " step " << step;
            }
        }
    }
}

// Planes of unequal counts into an exactly sized row, so that the
// sanitizers see any byte written past the last one asked for; both the
// joiner as it runs here and its portable form.
TEST(InterleavePlanes, EachChannelUpToItsOwnCount) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 600; ++trial) {
        const int32_t channels = 3 + static_cast<int32_t>(rng() % 2);
        const int64_t stride = 16 + rng() % 80;
        Bytes planes(static_cast<size_t>(stride * channels));
        for (auto &b : planes) b = static_cast<uint8_t>(rng());
        // Room for the larger channel count. With three channels the fourth entry stays unset, so
        // the joiner may read only as many counts as there are channels.
        int32_t counts[4];
        int64_t rowSize = 0;
        for (int32_t c = 0; c < channels; ++c) {
            counts[c] = static_cast<int32_t>(rng() % static_cast<unsigned>(stride + 1));
            // The last byte of channel c lies at (count - 1) * channels + c, and the row ends just
            // after the furthest of these. Counts 2, 0 and 3 in three channels give max(4, 9) = 9;
            // a channel with no bytes adds nothing.
            if (counts[c] > 0) rowSize = std::max(rowSize, int64_t{counts[c] - 1} * channels + c + 1);
        }
        for (auto *join : {&psd::interleavePlanes, &psd::interleavePlanesPortable}) {
            auto row = std::make_unique<uint8_t[]>(static_cast<size_t>(rowSize) + 1);
            std::fill(row.get(), row.get() + rowSize, 0xEE);
            join(planes.data(), stride, counts, channels, row.get());
            for (int64_t i = 0; i < rowSize; ++i) {
                const int64_t c = i % channels, pixel = i / channels;
                // Places of a channel whose count has run out must keep the filling: with counts
                // 2, 0 and 3, byte 4 is channel 1's and stays 0xEE.
                const uint8_t want = pixel < counts[c] ? planes[static_cast<size_t>(c * stride + pixel)] : 0xEE;
                ASSERT_EQ(row[static_cast<size_t>(i)], want) << "trial " << trial << " byte " << i;
            }
        }
    }
}

// Packed documents from explicit rows and entries.
tk::DocHeader header(int16_t channels, int32_t width, int32_t height, int16_t depth = 8, int16_t mode = 3) {
    return tk::packedHeader(channels, width, height, depth, mode);
}

// Channel 0's first row needs 4 of its 5 stored bytes. A reader that went on from the bytes used
// would look for the second row at 56, not 57.
TEST(PackedPlanes, PositionsFollowTheStoredEntriesNotTheBytesUsed) {
    // Height 2, three channels, dataStart 40: table at 40, 44 and 48, channel
    // 0's rows from 52, channel 1's from 52 + 5 + 7 = 64, channel 2's from
    // 64 + 3 + 4 = 71. Rows carry bytes beyond what they need.
    const std::vector<std::vector<Bytes>> rows{
        {{0x02, 1, 2, 3, 99}, {0x05, 4, 5, 6, 97, 98, 99}},
        {{0xFE, 7, 99}, {0x02, 8, 9, 10}},
        {{0xFE, 11}, {0xFE, 12}}};
    tk::TestKernel k;
    k.addFile("doc", tk::packedDocument(header(3, 3, 2), rows));
    const tk::LoadResult r = tk::runLoad("doc", {24, 2, 9});
    ASSERT_EQ(r.status, FLT_SUCCESS);
    EXPECT_EQ(r.rows, (std::vector<Bytes>{{1, 7, 11, 2, 7, 11, 3, 7, 11}, {4, 8, 12, 5, 9, 12, 6, 10, 12}}));
    // Absolute seeks only, in call order. The entry of row y in channel c lies at 40 + 2 * (c *
    // height + y), so channel 1's second entry is at 46, and its row at 64 + 3 = 67.
    std::vector<int64_t> seeks;
    for (const tk::Call &c : k.calls())
        if (c.op == tk::Op::FileSeek && c.arg2 == KRN_SEEK_SET) seeks.push_back(c.arg1);
    // The set-up sums from 40 and 44; then entry and row of each channel.
    EXPECT_EQ(seeks, (std::vector<int64_t>{40, 44, 40, 52, 44, 64, 48, 71, 42, 57, 46, 67, 50, 73}));
}

// Literals and runs at random until they yield width bytes; the last one
// may reach past the row.
Bytes randomPackets(size_t width, std::mt19937 &rng) {
    Bytes packed;
    size_t yielded = 0;
    while (yielded < width) {
        if (rng() % 2) {
            const auto header = static_cast<uint8_t>(rng() % 128);  // a literal of 1 to 128 bytes
            packed.push_back(header);
            for (int k = 0; k <= header; ++k) packed.push_back(static_cast<uint8_t>(rng()));
            yielded += header + 1u;
        } else {
            const auto header = static_cast<uint8_t>(0xC0 + rng() % 64);  // a run of 2 to 65
            packed.push_back(header);
            packed.push_back(static_cast<uint8_t>(rng()));
            // Equals 1 - h for the signed header: 0xC0 gives 65 and 0xFF gives 2. The count must
            // agree with the decoder's, or the packets could end before the row is full.
            yielded += 257u - header;
        }
    }
    return packed;
}

// Random packets, wide enough for the decoder's fast paths, against the
// uncompressed branch on the same planes, for every interleaved target and
// rows that are exact, padded, or cut mid-pixel.
TEST(PackedPlanes, WideRowsPlaceAsTheUncompressedBranchDoes) {
    std::mt19937 rng(11);
    for (const int16_t channels : {int16_t{3}, int16_t{4}})
        for (const int32_t width : {1, 15, 16, 17, 250, 1000}) {
            std::vector<Bytes> planes(static_cast<size_t>(channels));
            std::vector<std::vector<Bytes>> rows(static_cast<size_t>(channels));
            for (int16_t c = 0; c < channels; ++c)
                for (int32_t y = 0; y < 3; ++y) {
                    const Bytes packed = randomPackets(static_cast<size_t>(width), rng);
                    // The uncompressed document is made from the reference decoding of the same
                    // packets, so the two loads can differ only in how packed rows are read and
                    // placed.
                    const Bytes plain = unpackByPacket(packed, static_cast<size_t>(width));
                    planes[static_cast<size_t>(c)].insert(planes[static_cast<size_t>(c)].end(), plain.begin(), plain.end());
                    rows[static_cast<size_t>(c)].push_back(packed);
                }
            for (const int32_t bpp : {24, 32})
                for (const int32_t spare : {0, 5, -1, -(bpp / 8) * 2 - 1}) {
                    // Width 15 at 24 bits gives lines of 45, 50, 44 and 38 bytes; 38 holds 12
                    // pixels and two bytes of the next. For a width of 1 the last case would be
                    // negative and becomes 0.
                    const int32_t bytesPerLine = std::max(0, width * (bpp / 8) + spare);
                    tk::TestKernel k;
                    tk::DocHeader raw = header(channels, width, 3);
                    raw.compression = 0;
                    k.addFile("raw", tk::rawDocument(raw, planes));
                    k.addFile("packed", tk::packedDocument(header(channels, width, 3), rows));
                    const tk::LoadResult expected = tk::runLoad("raw", {bpp, 3, bytesPerLine});
                    const tk::LoadResult r = tk::runLoad("packed", {bpp, 3, bytesPerLine});
                    // The uncompressed load is the yardstick, so it has to succeed before its rows
                    // mean anything.
                    ASSERT_EQ(expected.status, FLT_SUCCESS);
                    EXPECT_EQ(r.status, FLT_SUCCESS);
                    EXPECT_EQ(r.rows, expected.rows) << channels << " channels, " << width << " wide, " << bpp
                                                     << " bits, " << bytesPerLine << " bytes a line";
                }
        }
}

// With height 1 the table takes 10 bytes. Counting only the three channels a 24-bit pixel uses
// would put the first row 6 bytes in, still inside the table.
TEST(PackedPlanes, DataStartsAfterTheEntriesOfEveryStoredChannel) {
    // Five channels: the rows start 2 x 5 x height bytes after dataStart;
    // channels 3 and 4 go into no 24-bit pixel.
    std::vector<std::vector<Bytes>> rows;
    for (uint8_t c = 0; c < 5; ++c) rows.push_back({{0x00, static_cast<uint8_t>(c + 1)}});
    for (int32_t bpp : {24, 32}) {
        tk::TestKernel k;
        k.addFile("doc", tk::packedDocument(header(5, 1, 1), rows));
        const tk::LoadResult r = tk::runLoad("doc", {bpp, 1, bpp / 8});
        ASSERT_EQ(r.status, FLT_SUCCESS);
        EXPECT_EQ(r.rows.at(0), bpp == 24 ? (Bytes{1, 2, 3}) : (Bytes{1, 2, 3, 4}));
    }
}

TEST(PackedPlanes, RowsLongerThanTheirUnpackedSizeLoad) {
    // Every row of a bitmap 1 to 4 pixels wide packs to 2 bytes, one more
    // than the row itself: such documents load.
    for (int32_t width = 1; width <= 4; ++width) {
        tk::TestKernel k;
        k.addFile("doc", tk::packedDocument(header(1, width, 2, 1, 0), {{{0x00, 0xA0}, {0x00, 0x50}}}));
        const tk::LoadResult r = tk::runLoad("doc", {1, 2, 4});
        ASSERT_EQ(r.status, FLT_SUCCESS) << width;
        // The packed byte comes through whole, even the bits beyond the width: at width 1 the
        // second row is still 0x50. The other three bytes of each line are padding.
        EXPECT_EQ(r.rows, (std::vector<Bytes>{{0xA0, 0, 0, 0}, {0x50, 0, 0, 0}})) << width;
    }
}

TEST(PackedPlanes, EntriesAbove32767AreUnsignedCounts) {
    const int32_t width = 40000;
    Bytes row;
    // The i / 256 term shifts each block of 256 bytes by one, so the pattern does not repeat every
    // 256 bytes and a block put in the wrong place shows.
    for (int32_t i = 0; i < width; ++i) row.push_back(static_cast<uint8_t>(i * 13 + i / 256));
    const Bytes packed = tk::literalPackets(row);
    // Without an entry above 32767 the test would prove nothing, since signed and unsigned
    // readings would agree.
    ASSERT_GT(packed.size(), 32767u);
    tk::TestKernel k;
    // Channel 1's packets yield just 128 bytes of its 40000; the 8-bit target is expected to show
    // channel 0 alone.
    k.addFile("doc", tk::packedDocument(header(2, width, 1), {{packed}, {{0x81, 0x05}}}));
    const tk::LoadResult r = tk::runLoad("doc", {8, 1, width});
    ASSERT_EQ(r.status, FLT_SUCCESS);
    EXPECT_EQ(r.rows.at(0), row);
}

TEST(PackedPlanes, ARowWhosePacketsRunOutIsFilledWithZeros) {
    // Row 1 has an empty entry: it shows zeros, not row 0's bytes.
    tk::TestKernel k;
    // The last row yields one byte of three, so its 5 is followed by zeros as well; the fourth
    // byte of each line is padding.
    k.addFile("doc", tk::packedDocument(header(1, 3, 3, 8, 1), {{{0xFE, 9}, {}, {0x00, 5}}}));
    const tk::LoadResult r = tk::runLoad("doc", {8, 3, 4});
    ASSERT_EQ(r.status, FLT_SUCCESS);
    EXPECT_EQ(r.rows, (std::vector<Bytes>{{9, 9, 9, 0}, {0, 0, 0, 0}, {5, 0, 0, 0}}));
}

TEST(PackedPlanes, ATableCutShortFailsBeforeAnyRow) {
    Bytes doc = tk::packedDocument(header(3, 2, 4), {{{0xFF, 1}, {0xFF, 1}, {0xFF, 1}, {0xFF, 1}},
                                                     {{0xFF, 2}, {0xFF, 2}, {0xFF, 2}, {0xFF, 2}},
                                                     {{0xFF, 3}, {0xFF, 3}, {0xFF, 3}, {0xFF, 3}}});
    // The table needs 3 x 4 x 2 = 24 bytes. Two entries remain whole and the third has one byte of
    // its two.
    doc.resize(40 + 5);  // inside channel 0's entries
    tk::TestKernel k;
    k.addFile("doc", doc);
    const tk::LoadResult r = tk::runLoad("doc", {24, 4, 6});
    EXPECT_EQ(r.status, FLT_ERR_READ);
    EXPECT_TRUE(r.rows.empty());
    // Fixes the order of the clean-up after the failure: the file is closed first, then the bitmap
    // released, then two blocks freed.
    EXPECT_EQ(k.traceFromLast(tk::Op::FileClose), (std::vector<std::string>{"close", "bitmapRelease", "free", "free"}));
    EXPECT_EQ(k.imbalance(), "");
}

TEST(PackedPlanes, ATargetWithoutRowsStillSumsTheTable) {
    tk::TestKernel k;
    k.addFile("doc", tk::packedDocument(header(3, 1, 2), {{{0, 1}, {0, 1}}, {{0, 2}, {0, 2}}, {{0, 3}, {0, 3}}}));
    // Drops earlier calls, so that the reads counted below belong to this load.
    k.clearLog();
    const tk::LoadResult r = tk::runLoad("doc", {24, 0, 3});
    EXPECT_EQ(r.status, FLT_SUCCESS);
    EXPECT_TRUE(r.rows.empty());
    int entryReads = 0;
    for (const tk::Call &c : k.calls()) entryReads += c.op == tk::Op::FileRead && c.arg1 == 2 ? 1 : 0;
    // Where channel 2 starts follows from the sizes of channels 0 and 1, so its own entries need
    // no reading when there are no rows to place.
    EXPECT_EQ(entryReads, 1 + 4);  // the compression word, then two entries each of channels 0 and 1
    EXPECT_EQ(k.imbalance(), "");
}

TEST(PackedPlanes, ChannelCountZeroIsDeterministicAndSafe) {
    // The rows would start at the table itself; channel 0 is still decoded.
    tk::DocHeader h = header(0, 2, 2);
    // Put together by hand, as the document holds two entries and two rows although its header
    // counts no channels.
    Bytes doc = tk::frontPart(h);
    tk::appendBe16(doc, 3);
    tk::appendBe16(doc, 3);
    doc.insert(doc.end(), {0x01, 7, 8, 0x01, 9, 10});
    // Both runs are held to the same fixed row, so a result that hung on leftover memory would be
    // likely to show.
    for (int run = 0; run < 2; ++run) {
        tk::TestKernel k;
        k.addFile("doc", doc);
        const tk::LoadResult r = tk::runLoad("doc", {24, 2, 6});
        EXPECT_EQ(r.status, FLT_SUCCESS);
        ASSERT_EQ(r.rows.size(), 2u);
        // The entry bytes 00 03 read as a literal of one byte, 03.
        EXPECT_EQ(r.rows[0], (Bytes{0x03, 0, 0, 0, 0, 0}));
        EXPECT_EQ(k.imbalance(), "");
    }
}

}  // namespace
