/*
 * Maps a path's extension to a raster format through a small table, ignoring case, and tells the
 * Netpbm formats from the rest.
 */
#include "host/raster_format.h"

#include <cctype>

namespace psdtool {

namespace {

struct Known {
    const char *extension;
    RasterFormat format;
};

const Known kKnown[] = {{"png", RasterFormat::Png}, {"pbm", RasterFormat::Pbm}, {"pgm", RasterFormat::Pgm},
                        {"ppm", RasterFormat::Ppm}, {"pam", RasterFormat::Pam}, {"psd", RasterFormat::Psd}};

}  // namespace

RasterFormat formatFromExtension(const std::string &path) {
    // The last dot of the whole path counts: "a.b/c" yields "b/c", which matches no entry and ends
    // as Unknown.
    const size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    // tolower is undefined for negative values, hence the unsigned char.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Known &k : kKnown)
        if (ext == k.extension) return k.format;
    return RasterFormat::Unknown;
}

bool isNetpbm(RasterFormat format) {
    return format == RasterFormat::Pbm || format == RasterFormat::Pgm || format == RasterFormat::Ppm ||
           format == RasterFormat::Pam;
}

}  // namespace psdtool
