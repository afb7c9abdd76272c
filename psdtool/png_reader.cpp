#include <png.h>

#include <csetjmp>
#include <vector>

#include "host/system/buffered_file.h"
#include "host/colour/icc_profile.h"
#include "psdtool/png.h"
#include "psdtool/row_spool.h"

namespace psdtool {

using namespace psdhost;

namespace {

void pngError(png_structp png, png_const_charp message) {
    auto *why = static_cast<std::string *>(png_get_error_ptr(png));
    *why = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

ImageKind kindOfPng(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return ImageKind::Grey;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return ImageKind::GreyAlpha;
    case PNG_COLOR_TYPE_PALETTE: return ImageKind::Indexed;
    case PNG_COLOR_TYPE_RGB_ALPHA: return ImageKind::Rgba;
    default: return ImageKind::Rgb;
    }
}

// Every libpng call that can fail runs under setjmp in a function of its
// own that holds nothing but plain data, as libpng requires: its error
// handler jumps back there, past any frame in between, so no C++ object
// with a destructor may live in a frame the jump can leave. Buffers belong
// to the reader.
class PngReader : public RowReader {
public:
    ~PngReader() override { png_destroy_read_struct(&png_, &info_, nullptr); }

    bool open(const std::string &path, std::string &why) {
        if (!file_.open(path, "rb", why)) {
            why = "cannot open it for reading: " + why;
            return false;
        }
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why_, pngError, pngWarning);
        info_ = png_ ? png_create_info_struct(png_) : nullptr;
        if (png_ == nullptr || info_ == nullptr) {
            why = "out of memory";
            return false;
        }
        if (!readInfo()) return failed(why);
        describe();
        if (png_get_rowbytes(png_, info_) != format_.rowBytes()) {
            why = "unexpected PNG row layout";
            return false;
        }
        return true;
    }

    const RowFormat &format() const override { return format_; }
    const PictureFacts &facts() const override { return facts_; }

    bool readRow(uint8_t *out, std::string &why) override {
        if (passes_ > 1) return readInterlacedRow(out, why);
        return readPngRow(out) || failed(why);
    }

private:
    std::string failure() const { return why_.empty() ? "not a readable PNG" : why_; }

    bool readInfo() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_init_io(png_, file_.get());
        png_read_info(png_, info_);
        setTransforms();
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        return true;
    }

    bool readPngRow(uint8_t *row) {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_row(png_, row, nullptr);
        return true;
    }

    // Black-and-white PNGs stay 1-bit; other grey below 8 bits and palette
    // indexes below 8 bits widen to a byte; tRNS becomes alpha except on
    // palettes, whose transparency a document cannot hold anyway.
    void setTransforms() {
        const int colorType = png_get_color_type(png_, info_);
        const int depth = png_get_bit_depth(png_, info_);
        bilevel_ = colorType == PNG_COLOR_TYPE_GRAY && depth == 1;
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8 && !bilevel_) png_set_expand_gray_1_2_4_to_8(png_);
        if (colorType == PNG_COLOR_TYPE_PALETTE && depth < 8) png_set_packing(png_);
        if (colorType != PNG_COLOR_TYPE_PALETTE && png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
        if (bilevel_) png_set_invert_mono(png_);  // PNG 0 is black; ours 1 is
    }

    void describe() {
        format_.width = static_cast<int32_t>(png_get_image_width(png_, info_));
        format_.height = static_cast<int32_t>(png_get_image_height(png_, info_));
        format_.kind = bilevel_ ? ImageKind::Bitmap : kindOfPng(png_get_color_type(png_, info_));
        format_.bitDepth = bilevel_ ? 1 : png_get_bit_depth(png_, info_) == 16 ? 16 : 8;
        if (format_.kind == ImageKind::Indexed) {
            png_colorp palette = nullptr;
            int count = 0;
            png_get_PLTE(png_, info_, &palette, &count);
            for (int i = 0; i < count; ++i) format_.palette.push_back(Rgb{palette[i].red, palette[i].green, palette[i].blue});
        }
        readFacts();
    }

    // The colour space (sRGB chunk or iCCP) and the resolution (pHYs in
    // pixels per metre), as a document's facts are.
    void readFacts() {
        facts_.srgb = png_get_valid(png_, info_, PNG_INFO_sRGB) != 0;
        png_charp name = nullptr;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        int compression = 0;
        if (!facts_.srgb && png_get_iCCP(png_, info_, &name, &compression, &profile, &length) != 0 && profile != nullptr) {
            facts_.iccProfile.assign(profile, profile + length);
            const IccFacts icc = iccFactsOf(facts_.iccProfile);
            facts_.profileName = !icc.description.empty() ? icc.description : name != nullptr ? name : "";
        }
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        if (png_get_pHYs(png_, info_, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x > 0 && y > 0) {
            facts_.ppiX = x * 0.0254;
            facts_.ppiY = y * 0.0254;
        }
    }

    // An interlaced PNG gives its rows in seven passes, each adding pixels to
    // rows the earlier passes began. The rows build up in a spool file, and
    // the first call makes every pass; later calls read the finished rows.
    bool readInterlacedRow(uint8_t *out, std::string &why) {
        if (!spooled_ && !spoolAllPasses(why)) return false;
        return spool_.rowAt(next_++, out, why);
    }

    bool spoolAllPasses(std::string &why) {
        spooled_ = true;
        passRow_.assign(format_.rowBytes(), 0);
        uint8_t *row = passRow_.data();
        if (!spool_.begin(format_, why)) return false;
        for (int32_t y = 0; y < format_.height; ++y) {
            if (!readPngRow(row)) return failed(why);
            if (!spool_.writeRow(row, why)) return false;
        }
        for (int pass = 1; pass < passes_; ++pass) {
            for (int32_t y = 0; y < format_.height; ++y) {
                if (!spool_.rowAt(y, row, why)) return false;
                if (!readPngRow(row)) return failed(why);
                if (!spool_.rewriteRow(y, row, why)) return false;
            }
        }
        return spool_.finish(why);
    }

    bool failed(std::string &why) const {
        why = failure();
        return false;
    }

    BufferedFile file_;
    png_structp png_ = nullptr;
    PictureFacts facts_;
    png_infop info_ = nullptr;
    std::string why_;
    RowFormat format_;
    bool bilevel_ = false;
    int passes_ = 1;
    bool spooled_ = false;
    RowSpool spool_;
    std::vector<uint8_t> passRow_;  // the row an interlaced pass adds to
    int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> openPng(const std::string &path, std::string &why) {
    auto reader = std::make_unique<PngReader>();
    if (!reader->open(path, why)) return nullptr;
    return reader;
}

}  // namespace psdtool
