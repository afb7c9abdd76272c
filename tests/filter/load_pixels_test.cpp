// What both pixel branches place into the host's rows. Every case runs on an
// uncompressed document and on a packed one made from the same planes, so
// the two branches are held to the same result.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/test_kernel.h"

namespace {

using tk::Bytes;
using tk::DocHeader;
using tk::Op;

// Channel c's plane: byte (x, y) is c * 64 + y * 8 + x, so a pixel byte names
// its channel, row and column.
Bytes plane(int c, int64_t rowLength, int32_t height) {
    Bytes p;
    // The rows follow one another without padding, as a document stores them. The sum wraps at a
    // byte: channel 4 begins at 256, which is 0 again, so a byte is unique only among four
    // channels, eight rows and eight bytes a row.
    for (int32_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < rowLength; ++x) p.push_back(static_cast<uint8_t>(c * 64 + y * 8 + x));
    return p;
}

// One document, one host bitmap and the bytes expected in it. The target is given as bits per
// pixel, rows and bytes per row, so {24, 2, 6} means two rows of six bytes. The expected rows are
// whole host rows: padding that must stay zero is compared along with the pixels.
struct PixelCase {
    const char *what;
    int16_t mode, depth, channels;
    int32_t width, height;  // of the document
    int planesStored;       // planes in the file (channels may say otherwise)
    tk::LoadTarget target;
    std::vector<Bytes> rows;
};

void PrintTo(const PixelCase &c, std::ostream *os) { *os << c.what; }

// Bits rounded up to whole bytes: a 1-bit row of 10 pixels takes (10 + 7) / 8 = 2 bytes. The
// product is formed in 64 bits so that it cannot overflow.
int64_t rowLengthOf(const PixelCase &c) { return (int64_t{c.depth} * c.width + 7) / 8; }

DocHeader headerOf(const PixelCase &c, uint16_t compression) {
    DocHeader h;
    h.mode = c.mode;
    h.depth = c.depth;
    h.channels = c.channels;
    h.width = c.width;
    h.height = c.height;
    h.compression = compression;
    return h;
}

Bytes rawDoc(const PixelCase &c) {
    std::vector<Bytes> planes;
    for (int p = 0; p < c.planesStored; ++p) planes.push_back(plane(p, rowLengthOf(c), c.height));
    return tk::rawDocument(headerOf(c, 0), planes);
}

// Cuts the planes of rawDoc into rows and wraps each row in literal packets. The pixel data is the
// same, so one expected result serves both compressions.
Bytes packedDoc(const PixelCase &c) {
    std::vector<std::vector<Bytes>> rows;
    const int64_t length = rowLengthOf(c);
    for (int p = 0; p < c.planesStored; ++p) {
        const Bytes pl = plane(p, length, c.height);
        rows.emplace_back();
        for (int32_t y = 0; y < c.height; ++y) rows.back().push_back(tk::literalPackets(tk::rowOf(pl, length, y)));
    }
    return tk::packedDocument(headerOf(c, 1), rows);
}

class PixelTest : public testing::TestWithParam<PixelCase> {};

// The comparison takes in the number of rows and the length of each, so a case fails on a stray
// byte in the padding as well as on a wrong pixel.
void expectRows(const PixelCase &c, const Bytes &doc) {
    tk::TestKernel k;
    k.addFile("doc", doc);
    const tk::LoadResult r = tk::runLoad("doc", c.target);
    EXPECT_EQ(r.status, FLT_SUCCESS);
    EXPECT_EQ(r.rows, c.rows);
    EXPECT_EQ(k.imbalance(), "");
}

TEST_P(PixelTest, Uncompressed) { expectRows(GetParam(), rawDoc(GetParam())); }
TEST_P(PixelTest, PackBits) { expectRows(GetParam(), packedDoc(GetParam())); }

// In rgb_into_24_bits, pixel (1, 0) is byte 1 of each plane: 1, 65 and 129, placed side by side at
// host bytes 3 to 5. In taller_target_runs_into_the_next_plane the third host row has no row left
// in channel 0, and gets 64 and 65, the first row of channel 1.
INSTANTIATE_TEST_SUITE_P(
    Placement, PixelTest,
    testing::Values(
        PixelCase{"grey_into_8_bits", 1, 8, 1, 2, 2, 1, {8, 2, 4}, {{0, 1, 0, 0}, {8, 9, 0, 0}}},
        PixelCase{"rgb_into_24_bits", 3, 8, 3, 2, 2, 3, {24, 2, 6}, {{0, 64, 128, 1, 65, 129}, {8, 72, 136, 9, 73, 137}}},
        PixelCase{"fourth_channel_not_read_into_24_bits", 3, 8, 4, 2, 1, 4, {24, 1, 8}, {{0, 64, 128, 1, 65, 129, 0, 0}}},
        PixelCase{"fourth_channel_into_32_bits", 3, 8, 4, 2, 1, 4, {32, 1, 8}, {{0, 64, 128, 192, 1, 65, 129, 193}}},
        PixelCase{"six_channels_place_four", 3, 8, 6, 2, 1, 6, {32, 1, 8}, {{0, 64, 128, 192, 1, 65, 129, 193}}},
        PixelCase{"one_channel_into_24_bits", 1, 8, 1, 2, 1, 1, {24, 1, 6}, {{0, 0, 0, 1, 0, 0}}},
        PixelCase{"rgb_into_8_bits_takes_channel_0", 3, 8, 3, 3, 1, 3, {8, 1, 4}, {{0, 1, 2, 0}}},
        PixelCase{"grey_16_into_16_bits", 1, 16, 1, 2, 2, 1, {16, 2, 4}, {{0, 1, 2, 3}, {8, 9, 10, 11}}},
        PixelCase{"two_channels_into_16_bits", 1, 8, 2, 2, 1, 2, {16, 1, 4}, {{0, 1, 0, 0}}},
        PixelCase{"bitmap_into_1_bit", 0, 1, 1, 10, 2, 1, {1, 2, 4}, {{0, 1, 0, 0}, {8, 9, 0, 0}}},
        PixelCase{"wider_than_the_target_is_cut", 3, 8, 3, 4, 1, 3, {24, 1, 6}, {{0, 64, 128, 1, 65, 129}}},
        PixelCase{"interleaved_row_cut_mid_pixel", 3, 8, 3, 4, 1, 3, {24, 1, 5}, {{0, 64, 128, 1, 65}}},
        PixelCase{"grey_16_into_8_bits_is_cut", 1, 16, 1, 2, 1, 1, {8, 1, 2}, {{0, 1}}},
        PixelCase{"grey_into_1_bit_is_cut", 1, 8, 1, 16, 1, 1, {1, 1, 4}, {{0, 1, 2, 3}}},
        PixelCase{"grey_into_4_bits_takes_the_row_as_is", 1, 8, 1, 4, 1, 1, {4, 1, 2}, {{0, 1}}},
        PixelCase{"taller_target_runs_into_the_next_plane", 1, 8, 2, 2, 2, 2, {8, 3, 2}, {{0, 1}, {8, 9}, {64, 65}}},
        PixelCase{"no_room_at_all", 3, 8, 3, 2, 1, 3, {24, 1, 0}, {{}}}),
    [](const testing::TestParamInfo<PixelCase> &i) { return std::string(i.param.what); });

// The header claims no channel although one plane is stored. Channel 0 is still placed at every
// third byte, and the two bytes after it keep their zeros.
TEST(RawPlanes, ChannelCountZeroStillPlacesChannelZero) {
    tk::TestKernel k;
    PixelCase c{"", 1, 8, 0, 2, 2, 1, {24, 2, 6}, {}};
    k.addFile("doc", rawDoc(c));
    const tk::LoadResult r = tk::runLoad("doc", c.target);
    EXPECT_EQ(r.status, FLT_SUCCESS);
    EXPECT_EQ(r.rows, (std::vector<Bytes>{{0, 0, 0, 1, 0, 0}, {8, 0, 0, 9, 0, 0}}));
}

// The document stores four planes of 12 bytes each, but an 8-bit target shows channel 0 alone. The
// load must read 52 bytes in all; reading the other planes too would add 36.
TEST(RawPlanes, ReadsOnlyThePlacedChannels) {
    tk::TestKernel k;
    PixelCase c{"", 3, 8, 4, 4, 3, 4, {8, 3, 4}, {}};
    k.addFile("doc", rawDoc(c));
    k.clearLog();
    ASSERT_EQ(tk::runLoad("doc", c.target).status, FLT_SUCCESS);
    // Adds up what the reads returned, not what they asked for.
    int64_t readBytes = 0;
    for (const tk::Call &call : k.calls())
        if (call.op == Op::FileRead) readBytes += call.result;
    EXPECT_EQ(readBytes, 30 + 4 + 4 + 2 + 3 * 4);  // front part, then three rows of channel 0
}

// The header sizes bear no relation to the 64 bytes of pixel data stored. A row of 1 << 20 bytes
// can be allocated but not filled, hence the read error, while a width of 0 gives rows of no bytes
// and succeeds.
TEST(RawPlanes, HostileSizesEndWithAStatusAndNoOverrun) {
    struct Hostile {
        int16_t depth;
        int32_t width, height;
        int32_t status;
    };
    // A row size that is negative or cannot be allocated ends the load with
    // FLT_ERR_NOMEM; data that lies beyond the file comes up short.
    for (const Hostile &h : {Hostile{32767, INT32_MAX, 2, FLT_ERR_NOMEM}, Hostile{8, INT32_MAX, 1, FLT_ERR_NOMEM},
                             Hostile{-8, 100, 1, FLT_ERR_NOMEM}, Hostile{8, -5, 3, FLT_ERR_NOMEM},
                             Hostile{8, 1 << 20, 1, FLT_ERR_READ}, Hostile{8, 4, INT32_MIN, FLT_ERR_READ},
                             Hostile{8, 4, INT32_MAX, FLT_ERR_READ}, Hostile{1, 0, 5, FLT_SUCCESS}}) {
        tk::TestKernel k;
        // With this limit the refusal of a 2 GB row does not depend on the memory of the machine,
        // and the row of 1 MiB still gets its buffer.
        k.refuseAllocationsAbove(64 << 20);
        DocHeader hd;
        hd.depth = h.depth;
        hd.width = h.width;
        hd.height = h.height;
        Bytes doc = tk::rawDocument(hd, {Bytes(64, 7)});
        k.addFile("doc", doc);
        const tk::LoadResult r = tk::runLoad("doc", {24, 2, 12});
        EXPECT_EQ(r.status, h.status) << h.depth << " " << h.width << " " << h.height;
        EXPECT_EQ(k.imbalance(), "");
    }
}

}  // namespace
