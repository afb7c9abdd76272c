// The white taken out of 8-bit rows by the fast paths equals the formula
// for every stored colour and alpha, wherever in a row a pixel lies.
#include <gtest/gtest.h>

#include <vector>

#include "host/matte.h"

namespace {

using psdhost::RowFormat;

struct LastRow : psdhost::RowWriter {
    std::vector<uint8_t> row;
    size_t bytes = 0;
    bool begin(const RowFormat &f, std::string &) override {
        bytes = f.rowBytes();
        return true;
    }
    bool writeRow(const uint8_t *r, std::string &) override {
        row.assign(r, r + bytes);
        return true;
    }
    bool finish(std::string &) override { return true; }
};

// One row holding every (stored, alpha) pair in each colour channel, the
// channels' stored values different from one another, plus a few pixels
// more than a whole number of any vector's width.
TEST(MatteWriter, EveryStoredColourAndAlphaOfAnRgbaRowEqualsTheFormula) {
    constexpr size_t kWidth = 65536 + 5;
    RowFormat f;
    f.kind = psdhost::ImageKind::Rgba;
    f.width = static_cast<int32_t>(kWidth);
    f.height = 1;
    std::vector<uint8_t> stored(kWidth * 4);
    for (size_t i = 0; i < kWidth; ++i) {
        const size_t pair = i % 65536;
        stored[4 * i] = static_cast<uint8_t>(pair);
        stored[4 * i + 1] = static_cast<uint8_t>(pair * 7 + 3);
        stored[4 * i + 2] = static_cast<uint8_t>(255 - pair);
        stored[4 * i + 3] = static_cast<uint8_t>(pair >> 8);
    }
    LastRow sink;
    psdhost::MatteWriter matte(sink, psdhost::AlphaHandling::RemoveMatte);
    std::string why;
    ASSERT_TRUE(matte.begin(f, why));
    ASSERT_TRUE(matte.writeRow(stored.data(), why));
    ASSERT_EQ(sink.row.size(), stored.size());
    for (size_t i = 0; i < kWidth; ++i) {
        const uint8_t alpha = stored[4 * i + 3];
        ASSERT_EQ(sink.row[4 * i + 3], alpha) << "pixel " << i;
        for (size_t c = 0; c < 3; ++c)
            ASSERT_EQ(sink.row[4 * i + c], psdhost::withoutMatte(stored[4 * i + c], alpha))
                << "pixel " << i << " channel " << c << " stored " << int{stored[4 * i + c]} << " alpha " << int{alpha};
    }
}

}  // namespace
