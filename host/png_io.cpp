/*
 * Reads and writes whole PNG pictures through libpng, between a file and an Image in memory.
 * libpng reports a failure by calling pngError, which stores the message in the caller's why and
 * jumps back to the setjmp in readPng or writePng; that branch frees libpng's structures and
 * returns false. Both directions invert 1-bit pictures, so a bitmap survives a round trip. Nothing
 * swaps bytes, so 16-bit samples stay high byte first, as PNG stores them.
 */
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

#include "host/raster_io.h"

namespace psdtool {

namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The error pointer is the why given when the struct was created. The message is copied before the
// jump, since the code it lands in destroys png; libpng requires that this function not return.
void pngError(png_structp png, png_const_charp message) {
    auto *why = static_cast<std::string *>(png_get_error_ptr(png));
    *why = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// A 1-bit grey file is told apart by the caller, since its colour type is that of other grey.
ImageKind kindOfPng(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return ImageKind::Grey;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return ImageKind::GreyAlpha;
    case PNG_COLOR_TYPE_PALETTE: return ImageKind::Indexed;
    case PNG_COLOR_TYPE_RGB_ALPHA: return ImageKind::Rgba;
    default: return ImageKind::Rgb;
    }
}

}  // namespace

bool readPng(const std::string &path, Image &image, std::string &why) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        why = "cannot open it for reading";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        why = "out of memory";
        return false;
    }
    // Declared before the setjmp, so that a jump back does not pass over its destructor.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (why.empty()) why = "not a readable PNG";
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Black-and-white PNGs stay 1-bit; other grey below 8 bits and palette
    // indexes below 8 bits widen to a byte; tRNS becomes alpha except on
    // palettes, whose transparency a document cannot hold anyway.
    const bool bilevel = colorType == PNG_COLOR_TYPE_GRAY && depth == 1;
    // Grey is scaled to the full range, so a 4-bit 7 becomes 119 (7 x 17); palette indexes must
    // keep their values, so packing only spreads them and a 4-bit 7 stays 7.
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8 && !bilevel) png_set_expand_gray_1_2_4_to_8(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE && depth < 8) png_set_packing(png);
    if (colorType != PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bilevel) png_set_invert_mono(png);  // PNG 0 is black; ours 1 is
    png_read_update_info(png, info);

    // Until here a failure leaves the caller's image as it was; from here on it may be left partly
    // filled.
    image = Image{};
    image.width = static_cast<int32_t>(png_get_image_width(png, info));
    image.height = static_cast<int32_t>(png_get_image_height(png, info));
    // Asked again after the update, which counts the conversions in: RGB with tRNS is RGBA by now.
    const int outType = png_get_color_type(png, info);
    image.kind = bilevel ? ImageKind::Bitmap : kindOfPng(outType);
    image.bitDepth = bilevel ? 1 : png_get_bit_depth(png, info) == 16 ? 16 : 8;
    if (image.kind == ImageKind::Indexed) {
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        for (int i = 0; i < count; ++i) image.palette.push_back(Rgb{palette[i].red, palette[i].green, palette[i].blue});
    }
    image.allocate();
    // libpng writes its own row length through each pointer, so one longer than the image's would
    // run past the row.
    if (png_get_rowbytes(png, info) != image.rowBytes()) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "unexpected PNG row layout";
        return false;
    }
    for (int32_t y = 0; y < image.height; ++y) rows.push_back(image.row(y));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool writePng(const std::string &path, const Image &image, std::string &why) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        why = "cannot open it for writing";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        why = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    int colorType = PNG_COLOR_TYPE_RGB;
    switch (image.kind) {
    case ImageKind::Bitmap:
    case ImageKind::Grey: colorType = PNG_COLOR_TYPE_GRAY; break;
    case ImageKind::GreyAlpha: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case ImageKind::Indexed: colorType = PNG_COLOR_TYPE_PALETTE; break;
    case ImageKind::Rgb: colorType = PNG_COLOR_TYPE_RGB; break;
    case ImageKind::Rgba: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 image.bitDepth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (image.kind == ImageKind::Indexed) {
        for (const Rgb &c : image.palette) palette.push_back(png_color{c.red, c.green, c.blue});
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    png_write_info(png, info);
    // libpng inverts its own copy of each row, so the image stays unchanged despite the
    // const_cast.
    if (image.kind == ImageKind::Bitmap) png_set_invert_mono(png);
    for (int32_t y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // A full disk may show only when stdio's buffer is emptied, and FileCloser drops the result of
    // fclose, so the flush is checked here.
    if (std::fflush(file.get()) != 0) {
        why = "write failed";
        return false;
    }
    return true;
}

}  // namespace psdtool
