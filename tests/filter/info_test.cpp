/*
 * Tests the call that describes a document without decoding it: fltInfo, mostly run through
 * tk::runInfo on documents held by a TestKernel. Two parameter tables drive it, one of headers
 * that must be described and one of cut or refused files with the status each must give. Both lean
 * on the record holding 0x5A in every byte beforehand, so a field that still shows that pattern
 * counts as not written. The remaining tests cover the compression name, the seeks between
 * sections, the position of the host's file, and the record sizes as C sees them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/harness.h"
#include "tests/support/test_kernel.h"

namespace {

using tk::Bytes;
using tk::DocHeader;

// Compares bytes rather than values, so integers and character arrays share one check. A field
// that was really set to 0x5A5A5A5A would pass as untouched, so expected values must differ from
// that.
bool untouched(const void *field, size_t size) {
    const auto *p = static_cast<const uint8_t *>(field);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != 0x5A) return false;
    return true;
}

#define EXPECT_UNTOUCHED(field) EXPECT_TRUE(untouched(&(field), sizeof(field))) << #field

// An uncompressed document's header.
DocHeader header(int16_t mode, int16_t depth, int16_t channels, int32_t width = 3, int32_t height = 2) {
    DocHeader h = tk::packedHeader(channels, width, height, depth, mode);
    // With this word at 0 the call leaves compressionName alone, which FillsTheRecord checks.
    // Tests of the name set the word again after calling this.
    h.compression = 0;
    return h;
}

struct DescribeCase {
    const char *what;
    DocHeader header;
    int32_t bitsPerPixel;
    int32_t imageSize;
    int32_t sixteenBitCode;
};

// GoogleTest finds this overload by argument lookup and prints the case's label instead of a dump
// of its bytes.
void PrintTo(const DescribeCase &c, std::ostream *os) { *os << c.what; }

class DescribeTest : public testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeTest, FillsTheRecord) {
    const DescribeCase &c = GetParam();
    tk::TestKernel k;
    k.addFile("doc", tk::frontPart(c.header));
    const tk::InfoResult r = tk::runInfo("doc");
    ASSERT_EQ(r.status, FLT_SUCCESS);
    EXPECT_EQ(r.info.formatId, FLT_FORMAT_PSD);
    EXPECT_EQ(r.info.width, c.header.width);
    EXPECT_EQ(r.info.height, c.header.height);
    EXPECT_EQ(r.info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(r.info.imageSize, c.imageSize);
    EXPECT_EQ(r.info.fixedZero, 0);
    EXPECT_EQ(r.info.sixteenBitCode, c.sixteenBitCode);
    EXPECT_EQ(r.info.fixedOne, 1);
    EXPECT_UNTOUCHED(r.info.compressionName);  // compression 0
    EXPECT_UNTOUCHED(r.info.hostReserved0);
    EXPECT_UNTOUCHED(r.info.hostReserved1);
}

// A width and depth whose product wraps: the padded size is computed modulo 2^32.
int32_t wrappedSize(uint32_t width, uint32_t bpp, uint32_t height) {
    // All operands are unsigned so that the wrap is defined. For width 0x7FFFFFFF at 32 bits the
    // product is 0xFFFFFFE0; adding 31 gives 0xFFFFFFFF, which is 0x07FFFFFF words or 0x1FFFFFFC
    // bytes a row, and three rows make 0x5FFFFFF4.
    return static_cast<int32_t>((width * bpp + 31u) / 32u * 4u * height);
}

// Image sizes count rows padded to 4 bytes: 3 pixels at 24 bits are 72 bits, hence 12 bytes, and
// two rows make 24. The code 2 is expected where bitsPerPixel comes to 16, whether from grey at
// depth 16 or from two 8-bit channels in mode -1; 48 bits still give 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, DescribeTest,
    testing::Values(DescribeCase{"rgb 3x2", header(3, 8, 3), 24, 24, 0},
                    DescribeCase{"rgb with a fourth channel", header(3, 8, 4), 32, 24, 0},
                    DescribeCase{"rgb of 5 channels counts 4", header(3, 8, 5), 32, 24, 0},
                    DescribeCase{"rgb at 16 bits", header(3, 16, 3), 48, 40, 0},
                    DescribeCase{"grey at 16 bits", header(1, 16, 1), 16, 16, 2},
                    DescribeCase{"grey with two channels", header(1, 8, 2), 8, 8, 0},
                    DescribeCase{"grey at depth 1", header(1, 1, 1), 8, 8, 0},
                    DescribeCase{"indexed", header(2, 8, 1), 8, 8, 0},
                    DescribeCase{"bitmap 1x1", header(0, 1, 1, 1, 1), 1, 4, 0},
                    DescribeCase{"negative mode passes", header(-1, 8, 2), 16, 16, 2},
                    DescribeCase{"negative channels", header(3, 8, -2), -16, wrappedSize(3, static_cast<uint32_t>(-16), 2), 0},
                    DescribeCase{"size wraps", header(3, 8, 4, 0x7FFFFFFF, 3), 32, wrappedSize(0x7FFFFFFF, 32, 3), 0}),
    [](const testing::TestParamInfo<DescribeCase> &i) {
        // GoogleTest wants names of letters, digits and underscores, unique within the suite. "rgb
        // 3x2" becomes "rgb_3x2", so two labels that differ in punctuation alone would collide.
        std::string name = i.param.what;
        for (char &ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

struct RefuseCase {
    const char *what;
    Bytes file;
    int32_t status;
    bool recordTouched;  // the size fields were set before the failure
};

Bytes withByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

Bytes validDoc() { return tk::frontPart(header(3, 8, 3)); }
// The count must not exceed the size of the data, since the end iterator is formed without a
// check.
Bytes prefix(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

void PrintTo(const RefuseCase &c, std::ostream *os) { *os << c.what; }

class RefuseTest : public testing::TestWithParam<RefuseCase> {};

TEST_P(RefuseTest, GivesTheStatusAndTouchesOnlyWhatItMay) {
    const RefuseCase &c = GetParam();
    tk::TestKernel k;
    k.addFile("doc", c.file);
    const tk::InfoResult r = tk::runInfo("doc");
    EXPECT_EQ(r.status, c.status);
    EXPECT_UNTOUCHED(r.info.compressionName);
    EXPECT_UNTOUCHED(r.info.fixedOne);
    if (c.recordTouched) {
        EXPECT_EQ(r.info.formatId, FLT_FORMAT_PSD);
        // These figures are those of validDoc, 3 x 2 pixels with three 8-bit channels. A case that
        // sets recordTouched must therefore keep that header.
        EXPECT_EQ(r.info.bitsPerPixel, 24);
        EXPECT_EQ(r.info.imageSize, 24);
        EXPECT_EQ(r.info.sixteenBitCode, 0);
    } else {
        EXPECT_UNTOUCHED(r.info.formatId);
        EXPECT_UNTOUCHED(r.info.width);
        EXPECT_UNTOUCHED(r.info.bitsPerPixel);
        EXPECT_UNTOUCHED(r.info.imageSize);
        EXPECT_UNTOUCHED(r.info.sixteenBitCode);
    }
}

Bytes hugeSectionLength() {
    // Keeps the 30-byte header, whose colour data is empty, and writes the rest by hand: the
    // resource length, a layer length of 0 and the compression word. The header is whole, so the
    // size fields are filled before the section fails.
    Bytes b = prefix(validDoc(), 30);
    tk::appendBe32(b, 0x80000000u);  // resources reaching past any 32-bit position
    tk::appendBe32(b, 0);
    tk::appendBe16(b, 1);
    return b;
}

// With empty sections the front part is 40 bytes: the header to 29, the resource length at 30, the
// layer length at 34 and the compression word at 38. Cuts at 30, 36 and 39 thus each end in a
// different field. The single-byte edits hit the signature at 0 to 3, the version at 4 and 5, and
// the mode at 24 and 25.
INSTANTIATE_TEST_SUITE_P(
    BadInput, RefuseTest,
    testing::Values(RefuseCase{"empty", {}, FLT_ERR_READ, false},
                    RefuseCase{"29 bytes", prefix(validDoc(), 29), FLT_ERR_READ, false},
                    RefuseCase{"header only", prefix(validDoc(), 30), FLT_ERR_READ, true},
                    RefuseCase{"no layer length", prefix(validDoc(), 36), FLT_ERR_READ, true},
                    RefuseCase{"no compression", prefix(validDoc(), 39), FLT_ERR_READ, true},
                    RefuseCase{"signature's last byte", withByte(validDoc(), 3, 'T'), FLT_ERR_FORMAT, false},
                    RefuseCase{"signature's first byte", withByte(validDoc(), 0, '9'), FLT_ERR_FORMAT, false},
                    RefuseCase{"version 2", withByte(validDoc(), 5, 2), FLT_ERR_FORMAT, false},
                    RefuseCase{"version 0", withByte(validDoc(), 5, 0), FLT_ERR_FORMAT, false},
                    RefuseCase{"mode 4", withByte(validDoc(), 25, 4), FLT_ERR_MODE, false},
                    RefuseCase{"duotone", withByte(validDoc(), 25, 8), FLT_ERR_MODE, false},
                    RefuseCase{"mode 0x7FFF", withByte(validDoc(), 24, 0x7F), FLT_ERR_MODE, false},
                    RefuseCase{"section past 2 GiB", hugeSectionLength(), FLT_ERR_READ, true}),
    [](const testing::TestParamInfo<RefuseCase> &i) {
        std::string name = i.param.what;
        for (char &ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(Describe, NamesTheCompressionForEveryNonZeroWord) {
    // 0x100 has a zero low byte, so it would go unnamed if only that byte were tested.
    for (int word : {1, 2, 0x100, 0xFFFF}) {
        tk::TestKernel k;
        DocHeader h = header(3, 8, 3);
        h.compression = static_cast<uint16_t>(word);
        k.addFile("doc", tk::frontPart(h));
        const tk::InfoResult r = tk::runInfo("doc");
        ASSERT_EQ(r.status, FLT_SUCCESS) << word;
        EXPECT_STREQ(r.info.compressionName, "Run Length") << word;
        // Nothing past the text and its NUL is written.
        EXPECT_TRUE(untouched(r.info.compressionName + 11, sizeof r.info.compressionName - 11));
    }
}

TEST(Describe, SkipsSectionsBySeekingAndSeeksNotForEmptyOnes) {
    tk::TestKernel k;
    DocHeader h = header(2, 8, 1);
    h.colorData.assign(768, 7);
    h.layers.assign(10, 1);
    k.addFile("doc", tk::frontPart(h));
    k.clearLog();
    const tk::InfoResult r = tk::runInfo("doc");
    ASSERT_EQ(r.status, FLT_SUCCESS);
    std::vector<std::pair<int64_t, int64_t>> seeks;  // offset, result
    for (const tk::Call &c : k.calls())
        if (c.op == tk::Op::FileSeek) seeks.emplace_back(c.arg1, c.result);
    // From the start, past the colour data (30 to 798), no seek for the empty
    // resources, then past the 10 layer bytes (after two 4-byte lengths).
    const std::vector<std::pair<int64_t, int64_t>> expected{{0, 0}, {768, 798}, {10, 816}};
    EXPECT_EQ(seeks, expected);
    // After the last seek there is one read, that of the compression word, and no image data is
    // fetched.
    EXPECT_EQ(k.traceFromLast(tk::Op::FileSeek), (std::vector<std::string>{"seek", "read"}));
}

TEST(Describe, LeavesTheHostsFileOpenAtTheImageData) {
    tk::TestKernel k;
    k.addFile("doc", tk::frontPart(header(3, 8, 3)));
    FltFileInfo info{};
    FltInfoParams p{};
    p.fileHandle = k.openForHost("doc");
    p.fileInfo = &info;
    ASSERT_EQ(fltInfo(&p), FLT_SUCCESS);
    EXPECT_EQ(k.count(tk::Op::FileClose), 0);
    // A seek of 0 from the current position reports it without moving. Here it is 30 bytes of
    // header, two 4-byte lengths and the 2-byte compression word.
    EXPECT_EQ(krnFileSeek(p.fileHandle, 0, KRN_SEEK_CUR), 40);
}

extern "C" int headerCompiledAsCSizeOfColorEntry(void);

TEST(HostHeader, CompilesAsCWithTheSameRecords) {
    // The C function adds 100 if the colour table's header is not 8 bytes long, so 4 confirms both
    // that size and a 4-byte entry; a wrong header with a right entry would give 104.
    EXPECT_EQ(headerCompiledAsCSizeOfColorEntry(), 4);
    EXPECT_EQ(sizeof(FltColorTable), 8u + 256u * 4u);
}

}  // namespace
