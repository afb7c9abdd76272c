// The white taken out of 8-bit rows by the fast paths, and the check of
// whether rows were matted at all, equal the formula for every stored
// colour and alpha, wherever in a row a pixel lies.
#include <gtest/gtest.h>

#include <vector>

#include "host/colour/matte.h"
#include "host/colour/matte_detection.h"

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

// A row of pixels that keep the bound (stored 255) but one, which holds a
// (stored, alpha) pair in one of its colours: the row breaks the bound
// exactly when the formula says that pair does, in RGBA and grey-alpha
// rows, in a pixel the vector path checks and in one after it.
TEST(MatteBound, ARowBreaksTheBoundExactlyWhereOneOfItsSamplesDoes) {
    constexpr size_t kWidth = 37;  // 32 pixels a vector's reach, 5 after
    for (const auto kind : {psdhost::ImageKind::Rgba, psdhost::ImageKind::GreyAlpha}) {
        RowFormat f;
        f.kind = kind;
        f.width = static_cast<int32_t>(kWidth);
        f.height = 1;
        const psdhost::MattedSamples samples(f);
        const size_t in = samples.colours + 1;
        std::vector<uint8_t> row(kWidth * in);
        for (size_t pair = 0; pair < 65536; ++pair) {
            const auto stored = static_cast<uint8_t>(pair), alpha = static_cast<uint8_t>(pair >> 8);
            const bool keeps = samples.keepsWhiteMatte(stored, alpha);
            for (const size_t pixel : {size_t{0}, size_t{13}, kWidth - 1}) {
                for (size_t c = 0; c < samples.colours; ++c) {
                    for (size_t x = 0; x < kWidth; ++x) {
                        for (size_t k = 0; k < samples.colours; ++k) row[x * in + k] = 255;
                        row[x * in + samples.colours] = static_cast<uint8_t>(x * 7);
                    }
                    row[pixel * in + c] = stored;
                    row[pixel * in + samples.colours] = alpha;
                    psdhost::MatteBound bound;
                    bound.begin(f);
                    ASSERT_EQ(bound.look(row.data()), keeps) << "stored " << int{stored} << " alpha " << int{alpha}
                                                             << " pixel " << pixel << " channel " << c;
                }
            }
        }
    }
}

}  // namespace
