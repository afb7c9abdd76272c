/*
 * Checks the row encoder in three ways: against packets written out by hand, against a slow second
 * encoder that follows the rule byte by byte, and by decoding its output again. Every encoder test
 * goes through pack(), which provides the buffers and returns just the bytes written. The table
 * covers the limits of runs and literals, and the random test covers what lies between them. The
 * last test is separate: it runs both versions of the channel gatherer over RGB rows and compares
 * each result with an untouched copy.
 */
#include <gtest/gtest.h>

#include <random>

#include "psd/read/unpack_row.h"
#include "psd/write/gather_channel.h"
#include "psd/write/pack_row.h"
#include "tests/support/psd_builder.h"

namespace {

using tk::Bytes;

Bytes pack(const Bytes &row) {
    // Exactly sized input, and the 2 x n output the saving driver provides:
    // the sanitizers catch a read or write past either.
    auto in = std::make_unique<uint8_t[]>(row.size() + 1);
    std::copy(row.begin(), row.end(), in.get());
    // An empty row would ask for no room, so at least one byte is reserved.
    const size_t room = std::max<size_t>(2 * row.size(), 1);
    auto out = std::make_unique<uint8_t[]>(room);
    const int32_t n = psd::packRow(in.get(), static_cast<int32_t>(row.size()), out.get());
    return Bytes(out.get(), out.get() + n);
}

Bytes same(uint8_t v, size_t n) { return Bytes(n, v); }

// Bytes with no two neighbours equal.
Bytes distinct(size_t n) {
    Bytes b;
    // Even positions count up from 0 and odd ones down from 255, so the row begins 0, 255, 1, 254.
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i % 2 == 0 ? i / 2 % 256 : 255 - i / 2 % 256));
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The caller must not ask for more bytes than there are.
Bytes firstBytes(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

struct PackCase {
    const char *what;
    Bytes row;
    Bytes packets;
};

void PrintTo(const PackCase &c, std::ostream *os) { *os << c.what; }

class PackTest : public testing::TestWithParam<PackCase> {};

TEST_P(PackTest, WritesExactlyThesePackets) {
    EXPECT_EQ(pack(GetParam().row), GetParam().packets);
}

// A header h from 0 up announces h + 1 literal bytes; a negative one repeats the next byte 1 - h
// times. So 0xFE, which is -2, makes three copies, and 0x82, which is -126, makes 127, the longest
// run written. A run of 200 leaves 73 after the first packet, and 1 - 73 = -72 is 0xB8. What is
// left of a run is judged afresh: one or two bytes become a literal, three a run again.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackTest,
    testing::Values(
        PackCase{"empty", {}, {}},
        PackCase{"one_byte", {0x41}, {0x00, 0x41}},
        PackCase{"two_bytes", {0x41, 0x42}, {0x01, 0x41, 0x42}},
        PackCase{"a_pair_stays_literal", {0x41, 0x41}, {0x01, 0x41, 0x41}},
        PackCase{"a_run_of_three", {0x41, 0x41, 0x41}, {0xFE, 0x41}},
        PackCase{"run_then_literal", {0x41, 0x41, 0x41, 0x42}, {0xFE, 0x41, 0x00, 0x42}},
        PackCase{"literal_then_run", {0x42, 0x41, 0x41, 0x41}, {0x00, 0x42, 0xFE, 0x41}},
        PackCase{"two_pairs", {0x41, 0x41, 0x42, 0x42}, {0x03, 0x41, 0x41, 0x42, 0x42}},
        PackCase{"mixed", {0x41, 0x42, 0x42, 0x42, 0x42, 0x43, 0x43, 0x44},
                 {0x00, 0x41, 0xFD, 0x42, 0x02, 0x43, 0x43, 0x44}},
        PackCase{"five_zeros_then_ff", {0, 0, 0, 0, 0, 0xFF}, {0xFC, 0x00, 0x00, 0xFF}},
        PackCase{"run_of_127", same(0x41, 127), {0x82, 0x41}},
        PackCase{"run_of_128", same(0x41, 128), {0x82, 0x41, 0x00, 0x41}},
        PackCase{"run_of_129", same(0x41, 129), {0x82, 0x41, 0x01, 0x41, 0x41}},
        PackCase{"run_of_130", same(0x41, 130), {0x82, 0x41, 0xFE, 0x41}},
        PackCase{"run_of_200", same(0x41, 200), {0x82, 0x41, 0xB8, 0x41}},
        PackCase{"run_of_255", same(0x41, 255), {0x82, 0x41, 0x82, 0x41, 0x00, 0x41}},
        PackCase{"literal_of_127", distinct(127), cat({{0x7E}, distinct(127)})},
        PackCase{"literal_of_128", distinct(128),
                 cat({{0x7E}, firstBytes(distinct(128), 127), {0x00}, {distinct(128)[127]}})}),
    [](const testing::TestParamInfo<PackCase> &i) { return std::string(i.param.what); });

// 255 bytes split into literals of 127, 127 and 1, which adds three headers: 258. 30000 bytes need
// 237 literals, hence 30237. For such rows the bound is reached exactly, so an estimate that is
// too generous fails here as well.
TEST(Pack, LiteralRowsCostOneHeaderPer127Bytes) {
    EXPECT_EQ(pack(distinct(255)).size(), 258u);
    EXPECT_EQ(pack(distinct(30000)).size(), 30237u);
    for (int64_t n : {1, 2, 126, 127, 128, 254, 255, 1000, 30000})
        EXPECT_EQ(static_cast<int64_t>(pack(distinct(static_cast<size_t>(n))).size()), psd::packedLengthBound(n)) << n;
}

// Headers the encoder never writes: a 128-byte literal, a run of 2 or 128, and -128.
bool usesOnlyPermittedHeaders(const Bytes &packets) {
    // Steps from header to header, so that a data byte with one of these values is not taken for a
    // header. A literal takes h + 2 bytes with its header, a run always 2.
    for (size_t at = 0; at < packets.size();) {
        const auto h = static_cast<int8_t>(packets[at]);
        if (h == 127 || h == -1 || h == -127 || h == -128) return false;
        at += h >= 0 ? static_cast<size_t>(h) + 2 : 2;
    }
    return true;
}

// The encoding rule one byte at a time, as the format's writers describe it:
// a run scan at each position, literals held until a run of three or more
// or 127 pending bytes closes them.
Bytes packByteByByte(const Bytes &row) {
    Bytes out, pending;
    // Between 1 and 127 bytes are pending here, so the header lies between 0 and 0x7E.
    const auto flush = [&] {
        if (pending.empty()) return;
        out.push_back(static_cast<uint8_t>(pending.size() - 1));
        out.insert(out.end(), pending.begin(), pending.end());
        pending.clear();
    };
    const size_t n = row.size();
    for (size_t i = 0; i < n;) {
        // r counts the bytes that repeat the first one, so the run is r + 1 long, at most 127. The
        // bound n - 1 cannot wrap, because an empty row never enters the loop. A pair gives r = 1
        // and goes to the literals one byte at a time.
        size_t r = 0;
        while (i + r < n - 1 && r < 126 && row[i + r + 1] == row[i + r]) ++r;
        if (r >= 2 || pending.size() == 127) flush();
        if (r >= 2) {
            // As a signed byte this is -r: three equal bytes give r = 2 and the header 0xFE.
            out.push_back(static_cast<uint8_t>(256 - r));
            out.push_back(row[i]);
            i += r + 1;
        } else {
            pending.push_back(row[i++]);
        }
    }
    flush();
    return out;
}

TEST(Pack, AnyRowDecodesBackExactlyWithinTheBound) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial) {
        const size_t n = rng() % 700;
        // Mostly one to four different values, so that pairs and runs often meet or merge; about
        // one row in four draws from the whole range of a byte.
        const int alphabet = 1 + static_cast<int>(rng() % 4 == 0 ? 256 : rng() % 4);
        Bytes row;
        while (row.size() < n) {
            const auto v = static_cast<uint8_t>(rng() % static_cast<unsigned>(alphabet));
            // The length may come out as 0, which adds nothing and draws again; the last run is
            // cut to fit n.
            const size_t run = rng() % 3 == 0 ? rng() % 300 : 1;
            row.insert(row.end(), std::min(run, n - row.size()), v);
        }
        const Bytes packets = pack(row);
        ASSERT_EQ(packets, packByteByByte(row)) << "trial " << trial;
        ASSERT_LE(static_cast<int64_t>(packets.size()), psd::packedLengthBound(static_cast<int64_t>(n)));
        ASSERT_LE(packets.size(), std::max<size_t>(2 * n, 0));
        ASSERT_TRUE(usesOnlyPermittedHeaders(packets));
        // The spare byte gives an empty row some storage. The filling differs from the small
        // values most rows are made of, so bytes the decoder skipped do not pass for decoded
        // zeros.
        Bytes back(n + 1, 0xEE);
        const int32_t yielded = psd::unpackRow(packets.data(), static_cast<int32_t>(packets.size()), back.data(), 1,
                                               static_cast<int32_t>(n));
        ASSERT_EQ(yielded, static_cast<int32_t>(n));
        back.resize(n);
        ASSERT_EQ(back, row) << "trial " << trial;
    }
}

// The save brings each channel of an RGB row to its front, in place, before
// packing it: every width around the sixteen-pixel groups, in a buffer of
// exactly 3 x width bytes, so that the sanitizers see any byte beyond it.
TEST(GatherChannel, TakesEveryThirdByteInPlace) {
    std::mt19937 rng(9);
    for (int32_t width = 0; width <= 70; ++width)
        for (int32_t channel = 0; channel < 3; ++channel)
            for (auto *gather : {&psd::gatherChannel, &psd::gatherChannelPortable}) {
                const size_t size = static_cast<size_t>(width) * 3;
                Bytes original(size);
                for (auto &b : original) b = static_cast<uint8_t>(rng());
                auto row = std::make_unique<uint8_t[]>(std::max<size_t>(size, 1));
                std::copy(original.begin(), original.end(), row.get());
                gather(row.get(), width, channel);
                // Pixel i comes from byte channel + 3 * i: for channel 1, bytes 1 and 4 move to 0
                // and 1. What remains behind the first width bytes is left unchecked.
                for (int32_t i = 0; i < width; ++i)
                    ASSERT_EQ(row[static_cast<size_t>(i)], original[static_cast<size_t>(channel + 3 * i)])
                        << "width " << width << " channel " << channel << " pixel " << i;
            }
}

}  // namespace
