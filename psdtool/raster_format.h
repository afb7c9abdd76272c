// The file formats psdtool reads and writes, known by their extensions.
#pragma once

#include <string>

#include "host/row_convert.h"

namespace psdtool {

using namespace psdhost;

enum class RasterFormat { Png, Pbm, Pgm, Ppm, Pam, Psd, Unknown };

RasterFormat formatFromExtension(const std::string &path);
bool isNetpbm(RasterFormat format);

// Netpbm flavours hold fewer kinds than PNG does; PNG holds every kind.
psdhost::TargetKind rasterTarget(const psdhost::RowFormat &from, RasterFormat format);

}  // namespace psdtool
