#include "psdtool/raster_format.h"

#include <cctype>

namespace psdtool {

using namespace psdhost;

namespace {

struct Known {
    const char *extension;
    RasterFormat format;
};

const Known kKnown[] = {{"png", RasterFormat::Png}, {"pbm", RasterFormat::Pbm}, {"pgm", RasterFormat::Pgm},
                        {"ppm", RasterFormat::Ppm}, {"pam", RasterFormat::Pam}, {"psd", RasterFormat::Psd}};

}  // namespace

RasterFormat formatFromExtension(const std::string &path) {
    const size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Known &k : kKnown)
        if (ext == k.extension) return k.format;
    return RasterFormat::Unknown;
}

bool isNetpbm(RasterFormat format) {
    return format == RasterFormat::Pbm || format == RasterFormat::Pgm || format == RasterFormat::Ppm ||
           format == RasterFormat::Pam;
}

TargetKind rasterTarget(const RowFormat &from, RasterFormat format) {
    switch (format) {
    case RasterFormat::Pbm: return TargetKind::Bitmap;
    case RasterFormat::Pgm: return from.kind == ImageKind::Grey ? TargetKind::Same : TargetKind::Grey8;
    case RasterFormat::Ppm: return from.kind == ImageKind::Rgb ? TargetKind::Same : TargetKind::Rgb8;
    case RasterFormat::Pam:
        return from.kind == ImageKind::Bitmap || from.kind == ImageKind::Indexed ? TargetKind::Rgb8 : TargetKind::Same;
    default: return TargetKind::Same;
    }
}

}  // namespace psdtool
