// Every image the module writes reads back through fltInfo and fltLoad to
// the same image and palette.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/harness.h"
#include "tests/support/test_kernel.h"

namespace {

using tk::Bytes;

// The two bitmaps differ in the colour of palette entry 0. The writer may have to complement the
// bits of one of them, and the pixels must still show the same colours.
enum class Kind { BitmapWhiteZero, BitmapBlackZero, Grey, Indexed, Rgb };

struct Shape {
    Kind kind;
    int32_t width;
    int32_t height;
    // 2 stands for a bottom-up source; 0 is top-down.
    int32_t rowOrder;
};

int32_t depthOf(Kind k) {
    switch (k) {
    case Kind::BitmapWhiteZero:
    case Kind::BitmapBlackZero: return 1;
    case Kind::Grey:
    case Kind::Indexed: return 8;
    case Kind::Rgb: return 24;
    }
    return 0;
}

// Random pixels, with runs now and then so that both packet kinds occur.
tk::SaveImage randomImage(tk::TestKernel &k, const Shape &s, std::mt19937 &rng) {
    tk::SaveImage img;
    img.width = s.width;
    img.height = s.height;
    const int32_t depth = depthOf(s.kind);
    const int64_t rowBytes = depth == 1 ? (s.width + 7) / 8 : int64_t{s.width} * depth / 8;
    // Rounds the row up to a multiple of four: three RGB pixels take 9 bytes, and the row 12.
    img.bytesPerLine = static_cast<int32_t>((rowBytes + 3) / 4 * 4);
    for (int32_t y = 0; y < s.height; ++y) {
        Bytes row(static_cast<size_t>(img.bytesPerLine));
        // A byte keeps the value before it three times out of four, which makes the runs. The
        // padding is filled the same way, so it is not zero in general.
        uint8_t v = 0;
        for (auto &b : row) {
            if (rng() % 4 == 0) v = static_cast<uint8_t>(rng());
            b = v;
        }
        img.rows.push_back(row);
    }
    // Grey is marked by the palette alone. The other kinds set no palette and describe their
    // colours in the colour table.
    if (s.kind == Kind::Grey) {
        img.palette = k.makeGreyRamp();
    } else if (s.kind == Kind::Indexed) {
        for (int i = 0; i < 256; ++i)
            img.colorTable.entries[i] = FltColorEntry{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                                      static_cast<uint8_t>(rng()), 0};
    } else {
        const uint8_t zero = s.kind == Kind::BitmapBlackZero ? 0 : 255;
        img.colorTable.entries[0] = FltColorEntry{zero, zero, zero, 0};
        img.colorTable.entries[1] = FltColorEntry{static_cast<uint8_t>(~zero), static_cast<uint8_t>(~zero),
                                                  static_cast<uint8_t>(~zero), 0};
    }
    return img;
}

// The colour a 1-bit pixel shows through a palette of two entries.
uint8_t bitColour(const FltColorEntry *palette, const Bytes &row, int32_t x) {
    // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
    const int bit = (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
    // Red is enough, since the entries used here are black or white.
    return palette[bit].red;
}

// Pixels alone are compared, not the padding. Bitmaps are compared by the colour shown, since
// stored bits may be complemented when the palette is swapped too.
void expectSameImage(const Shape &s, const tk::SaveImage &img, const tk::LoadResult &loaded) {
    ASSERT_EQ(loaded.rows.size(), static_cast<size_t>(s.height));
    const int32_t depth = depthOf(s.kind);
    // With rowOrder 2 and a height of 7, loaded row 0 is held against source row 6.
    for (int32_t y = 0; y < s.height; ++y) {
        // A bottom-up source is written top row first.
        const Bytes &source = img.rows[static_cast<size_t>(s.rowOrder == 2 ? s.height - 1 - y : y)];
        const Bytes &row = loaded.rows[static_cast<size_t>(y)];
        if (depth == 1) {
            const FltColorEntry *palette = krnPaletteEntries(loaded.bitmap.palette);
            for (int32_t x = 0; x < s.width; ++x)
                ASSERT_EQ(bitColour(palette, row, x), bitColour(img.colorTable.entries, source, x)) << x << "," << y;
        } else {
            const size_t n = static_cast<size_t>(s.width) * static_cast<size_t>(depth / 8);
            ASSERT_EQ(Bytes(row.begin(), row.begin() + static_cast<long>(n)),
                      Bytes(source.begin(), source.begin() + static_cast<long>(n)))
                << "row " << y;
        }
    }
}

// One kernel keeps the file through save, info and load. Each step needs the one before it, so a
// bad status ends the round trip at once. The load's target is derived from what fltInfo reported,
// so wrong sizes there also spoil the pixels.
void roundTrip(const Shape &s, std::mt19937 &rng) {
    tk::TestKernel k;
    const tk::SaveImage img = randomImage(k, s, rng);
    tk::SaveOptions o;
    o.depth = depthOf(s.kind);
    o.sourceBitsPerPixel = o.depth;
    o.rowOrder = s.rowOrder;
    ASSERT_EQ(tk::runSave("doc", img, o).status, FLT_SUCCESS);

    const tk::InfoResult info = tk::runInfo("doc");
    ASSERT_EQ(info.status, FLT_SUCCESS);
    EXPECT_EQ(info.info.width, s.width);
    EXPECT_EQ(info.info.height, s.height);
    EXPECT_EQ(info.info.bitsPerPixel, o.depth);
    EXPECT_STREQ(info.info.compressionName, "Run Length");

    const tk::LoadResult loaded = tk::runLoad("doc", tk::targetFromInfo(info.info));
    ASSERT_EQ(loaded.status, FLT_SUCCESS);
    if (s.kind == Kind::Indexed) {
        // Must hold before the loop below indexes 256 entries.
        ASSERT_EQ(krnPaletteCount(loaded.bitmap.palette), 256);
        const FltColorEntry *p = krnPaletteEntries(loaded.bitmap.palette);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(p[i].red, img.colorTable.entries[i].red);
            EXPECT_EQ(p[i].green, img.colorTable.entries[i].green);
            EXPECT_EQ(p[i].blue, img.colorTable.entries[i].blue);
        }
    }
    if (s.kind == Kind::Grey) {
        EXPECT_EQ(krnPaletteIsGray(&loaded.bitmap), 1);
    }
    expectSameImage(s, img, loaded);
}

// The widths lie around whole bytes for 1-bit rows and around 127, the longest packet, for 8-bit
// and RGB channel rows. All 420 shapes draw from one generator, so the pixels of a shape depend on
// those run before it.
TEST(RoundTrip, EveryKindWidthHeightAndRowOrder) {
    std::mt19937 rng(11);
    for (Kind kind : {Kind::BitmapWhiteZero, Kind::BitmapBlackZero, Kind::Grey, Kind::Indexed, Kind::Rgb})
        for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 9, 10, 31, 127, 128, 129, 300})
            for (int32_t height : {0, 1, 7})
                for (int32_t rowOrder : {0, 2}) {
                    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " " << width << "x"
                                                    << height << " order " << rowOrder);
                    roundTrip(Shape{kind, width, height, rowOrder}, rng);
                }
}

// 3000 rows in three channels make 9000 table entries of two bytes, so the packed data starts
// 18000 bytes after the table.
TEST(RoundTrip, ATallImage) {
    std::mt19937 rng(5);
    roundTrip(Shape{Kind::Rgb, 64, 3000, 0}, rng);
}

}  // namespace
