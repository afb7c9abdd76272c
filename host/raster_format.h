// The file formats psdtool reads and writes, known by their extensions.
#pragma once

#include <string>

namespace psdtool {

enum class RasterFormat { Png, Pbm, Pgm, Ppm, Pam, Psd, Unknown };

RasterFormat formatFromExtension(const std::string &path);
bool isNetpbm(RasterFormat format);

}  // namespace psdtool
