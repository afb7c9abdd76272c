// Arbitrary bytes as a document's embedded colour profile: what it says of
// itself is read inside its bytes, rows of every kind are converted from
// it to sRGB (LittleCMS, where the build has it), CMYK rows through it, or
// refused, never read or written past the rows; and a PNG written with it
// carries it only where it describes the PNG's own colours, as a reader of
// that PNG finds it. The first byte picks the rows' kind.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/input_bytes.h"
#include "fuzz/input_file.h"
#include "host/colour/colour_to_srgb.h"
#include "host/colour/icc_profile.h"
#include "host/png/png_writer.h"
#include "host/colour/srgb_writer.h"
#include "psdtool/png.h"

namespace {

// Takes rows of exactly the announced size.
class Sink : public psdhost::RowWriter {
public:
    bool begin(const psdhost::RowFormat &format, std::string &) override {
        bytes_ = format.rowBytes();
        return true;
    }
    bool writeRow(const uint8_t *row, std::string &) override {
        volatile uint8_t last = bytes_ > 0 ? row[bytes_ - 1] : 0;  // the row's whole extent is readable
        (void)last;
        return true;
    }
    bool finish(std::string &) override { return true; }

private:
    size_t bytes_ = 0;
};

psdhost::RowFormat formatOf(uint8_t pick) {
    using psdhost::ImageKind;
    psdhost::RowFormat f;
    f.width = 7;
    f.height = 2;
    switch (pick % 5) {
    case 0: f.kind = ImageKind::Rgb; break;
    case 1: f.kind = ImageKind::Rgba; break;
    case 2: f.kind = ImageKind::Grey; break;
    case 3: f.kind = ImageKind::Grey, f.bitDepth = 16; break;
    default:
        f.kind = ImageKind::Indexed;
        for (int i = 0; i < 4; ++i) f.palette.push_back(psdhost::Rgb{uint8_t(i * 60), uint8_t(255 - i * 60), 7});
        break;
    }
    return f;
}

// CMYK samples of both depths through the profile, where it converts.
void convertCmyk(const std::vector<uint8_t> &profile, uint8_t seed) {
    for (const int depth : {8, 16}) {
        const auto cmyk = psdhost::ColourToSrgb::fromCmyk(profile, depth);
        if (!cmyk) continue;
        constexpr size_t kPixels = 7;
        std::vector<uint8_t> samples(kPixels * 4 * (depth / 8)), rgb(kPixels * 3 * (depth / 8));
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 53 + seed);
        cmyk->convert(samples.data(), rgb.data(), kPixels);
    }
}

// The rows as a PNG with the profile, read back: whatever profile it
// carries describes its own colours.
void writePng(const psdhost::PictureFacts &facts, const psdhost::RowFormat &format, const std::vector<uint8_t> &row) {
    static fuzz::InputFile file;
    if (file.path().empty()) return;
    std::string why;
    {
        const std::unique_ptr<psdhost::RowWriter> png = psdhost::pngWriter(file.path(), psdhost::PngEffort::Fast, 1, &facts);
        if (!png->begin(format, why)) return;
        for (int32_t y = 0; y < format.height; ++y)
            if (!png->writeRow(row.data(), why)) return;
        if (!png->finish(why)) return;
    }
    const std::unique_ptr<psdhost::RowReader> back = psdtool::openPng(file.path(), why);
    if (!back) std::abort();  // the writer made a PNG its own reader refuses
    const std::vector<uint8_t> &carried = back->facts().iccProfile;
    if (!carried.empty() && !psdhost::profileUnfitFor(carried, psdhost::samplesAreGrey(format.kind)).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    psdhost::PictureFacts facts;
    facts.iccProfile.assign(data + 1, data + size);
    const psdhost::IccFacts icc = psdhost::iccFactsOf(facts.iccProfile);
    facts.srgb = psdhost::isStandardSrgb(facts.iccProfile, icc);
    const psdhost::RowFormat format = formatOf(data[0]);
    std::vector<uint8_t> row(format.rowBytes());
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + data[0]);
    convertCmyk(facts.iccProfile, data[0]);
    writePng(facts, format, row);
    Sink sink;
    std::vector<std::string> notes;
    psdhost::SrgbWriter srgb(sink, facts, notes);
    std::string why;
    if (!srgb.begin(format, why)) return 0;
    for (int32_t y = 0; y < format.height; ++y) srgb.writeRow(row.data(), why);
    srgb.finish(why);
    return 0;
}
