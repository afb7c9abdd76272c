// PNG support for a psdtool built without libpng.
#include "host/raster_io.h"

namespace psdtool {

bool readPng(const std::string &, Image &, std::string &why) {
    why = "this psdtool was built without PNG support";
    return false;
}

bool writePng(const std::string &, const Image &, std::string &why) {
    why = "this psdtool was built without PNG support";
    return false;
}

}  // namespace psdtool
