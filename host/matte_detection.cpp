#include "host/matte_detection.h"

#include "host/matte.h"

namespace psdhost {

namespace {

// Takes rows until one breaks the white matte's bound, then stops the load.
class MatteCheck : public RowWriter {
public:
    bool begin(const RowFormat &format, std::string &) override {
        const bool alpha = format.kind == ImageKind::Rgba || format.kind == ImageKind::GreyAlpha;
        width_ = alpha && (format.bitDepth == 8 || format.bitDepth == 16) ? static_cast<size_t>(format.width) : 0;
        format_ = format;
        return true;
    }
    bool writeRow(const uint8_t *row, std::string &) override {
        broken_ = !keepsWhiteMatte(row, width_, format_);
        return !broken_;
    }
    bool finish(std::string &) override { return true; }
    bool broken() const { return broken_; }

private:
    size_t width_ = 0;
    RowFormat format_;
    bool broken_ = false;
};

// 8-bit rows, the common case, without the general sample access and
// without a branch a sample, so that the compiler can take many at once:
// a sample breaks the bound when stored + alpha < 254, alpha not 0 (an
// alpha of 255 never does).
template <size_t Colours>
bool bytesKeepWhiteMatte(const uint8_t *row, size_t width) {
    unsigned broken = 0;
    for (size_t x = 0; x < width; ++x, row += Colours + 1) {
        const unsigned alpha = row[Colours];
        for (size_t c = 0; c < Colours; ++c) broken |= (alpha != 0) & (row[c] + alpha < 254u);
    }
    return broken == 0;
}

bool bytesKeepWhiteMatte(const uint8_t *row, size_t width, size_t colours) {
    return colours == 3 ? bytesKeepWhiteMatte<3>(row, width) : bytesKeepWhiteMatte<1>(row, width);
}

}  // namespace

bool keepsWhiteMatte(const uint8_t *row, size_t width, const RowFormat &format) {
    const MattedSamples s(format);
    if (format.bitDepth == 8) return bytesKeepWhiteMatte(row, width, s.colours);
    const size_t in = s.colours + 1;
    for (size_t x = 0; x < width; ++x) {
        const uint32_t alpha = s.at(row, x * in + s.colours);
        for (size_t c = 0; c < s.colours; ++c)
            if (!s.keepsWhiteMatte(s.at(row, x * in + c), alpha)) return false;
    }
    return true;
}

StoredColours storedColoursOf(const FilterLibrary &lib, const std::string &path, const DocumentInfo &document) {
    MatteCheck check;
    std::string why;
    loadDocumentBesideWriter(lib, path, document, check, why);
    return check.broken() ? StoredColours::AsTheyAre : StoredColours::OverWhite;
}

const char *storedColoursText(StoredColours colours) {
    return colours == StoredColours::OverWhite ? "matted over white" : "colours stored as they are";
}

}  // namespace psdhost
