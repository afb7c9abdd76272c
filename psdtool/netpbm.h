// Binary Netpbm files (P4 bitmap, P5 grey, P6 RGB, P7 PAM): a reader that
// also hands out any row by its offset, and a writer of a header and rows.
#pragma once

#include <memory>
#include <string>

#include "psdtool/raster_format.h"
#include "host/rows/row_stream.h"

namespace psdtool {

using namespace psdhost;

// Opens a Netpbm file and checks that it holds every row its header
// claims, before any row is read. Null with a reason on failure. "-" is
// the standard input, whose rows can be had in order only.
std::unique_ptr<RowSource> openNetpbm(const std::string &path, std::string &why);

// The source's rows one after another, as a reader.
std::unique_ptr<RowReader> sequentially(RowSource &source);

// A writer of the given flavour; its rows must be of a kind the flavour
// holds (see rasterTarget).
std::unique_ptr<RowWriter> netpbmWriter(const std::string &path, RasterFormat format);

}  // namespace psdtool
