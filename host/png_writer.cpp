#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <vector>

#include "host/buffered_file.h"
#include "host/png.h"

namespace psdtool {

namespace {

void pngError(png_structp png, png_const_charp message) {
    auto *why = static_cast<std::string *>(png_get_error_ptr(png));
    *why = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

int colorTypeOf(ImageKind kind) {
    switch (kind) {
    case ImageKind::Bitmap:
    case ImageKind::Grey: return PNG_COLOR_TYPE_GRAY;
    case ImageKind::GreyAlpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case ImageKind::Indexed: return PNG_COLOR_TYPE_PALETTE;
    case ImageKind::Rgb: return PNG_COLOR_TYPE_RGB;
    case ImageKind::Rgba: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
    return PNG_COLOR_TYPE_RGB;
}

// Measured on 4096 x 4096 pictures against a default encoder's size.
// Photographs and grey: every row filter with run-length deflate at level
// 1 is as small in a third of the time. Palette and bitmap rows are
// indexes, which filters only scramble, and run-length deflate makes them
// 30 % larger: no filter at level 2.
void chooseCompression(png_structp png, ImageKind kind, PngEffort effort) {
    const bool indexes = kind == ImageKind::Indexed || kind == ImageKind::Bitmap;
    png_set_filter(png, PNG_FILTER_TYPE_BASE, indexes ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    if (effort == PngEffort::Smallest) {
        png_set_compression_level(png, Z_BEST_COMPRESSION);
        png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    } else if (indexes) {
        png_set_compression_level(png, 2);
        png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    } else {
        png_set_compression_level(png, 1);
        png_set_compression_strategy(png, Z_RLE);
    }
    png_set_compression_buffer_size(png, 256 * 1024);
}

class PngWriter : public RowWriter {
public:
    PngWriter(std::string path, PngEffort effort) : path_(std::move(path)), effort_(effort) {}
    ~PngWriter() override { png_destroy_write_struct(&png_, &info_); }

    bool begin(const RowFormat &f, std::string &why) override {
        if (!file_.open(path_, "wb", why)) {
            why = "cannot open it for writing: " + why;
            return false;
        }
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why_, pngError, pngWarning);
        info_ = png_ ? png_create_info_struct(png_) : nullptr;
        if (png_ == nullptr || info_ == nullptr) {
            why = "out of memory";
            return false;
        }
        if (setjmp(png_jmpbuf(png_))) return failed(why);
        png_init_io(png_, file_.get());
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), f.bitDepth,
                     colorTypeOf(f.kind), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        chooseCompression(png_, f.kind, effort_);
        for (const Rgb &c : f.palette) palette_.push_back(png_color{c.red, c.green, c.blue});
        if (f.kind == ImageKind::Indexed) png_set_PLTE(png_, info_, palette_.data(), static_cast<int>(palette_.size()));
        png_write_info(png_, info_);
        if (f.kind == ImageKind::Bitmap) png_set_invert_mono(png_);
        return true;
    }

    bool writeRow(const uint8_t *row, std::string &why) override {
        if (setjmp(png_jmpbuf(png_))) return failed(why);
        png_write_row(png_, const_cast<png_bytep>(row));
        return true;
    }

    bool finish(std::string &why) override {
        if (setjmp(png_jmpbuf(png_))) return failed(why);
        png_write_end(png_, info_);
        if (!file_.close()) {
            why = "write failed";
            return false;
        }
        return true;
    }

private:
    bool failed(std::string &why) {
        why = why_.empty() ? "write failed" : why_;
        return false;
    }

    std::string path_;
    PngEffort effort_;
    BufferedFile file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string why_;
    std::vector<png_color> palette_;
};

}  // namespace

std::unique_ptr<RowWriter> pngWriter(const std::string &path, PngEffort effort) {
    return std::make_unique<PngWriter>(path, effort);
}

}  // namespace psdtool
