// Arbitrary bytes as a document's embedded colour profile: what it says of
// itself is read inside its bytes, and rows of every kind are converted
// from it to sRGB (LittleCMS, where the build has it) or refused, never
// read or written past the rows. The first byte picks the rows' kind.
#include <string>
#include <vector>

#include "fuzz/input_bytes.h"
#include "host/icc_profile.h"
#include "host/srgb_writer.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    psdhost::PictureFacts facts;
    facts.iccProfile.assign(data + 1, data + size);
    const psdhost::IccFacts icc = psdhost::iccFactsOf(facts.iccProfile);
    (void)psdhost::isStandardSrgb(facts.iccProfile, icc);
    const psdhost::RowFormat format = formatOf(data[0]);
    std::vector<uint8_t> row(format.rowBytes());
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + data[0]);
    Sink sink;
    psdhost::SrgbWriter srgb(sink, facts);
    std::string why;
    if (!srgb.begin(format, why)) return 0;
    for (int32_t y = 0; y < format.height; ++y) srgb.writeRow(row.data(), why);
    srgb.finish(why);
    return 0;
}
