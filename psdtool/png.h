// PNG files: a reader of rows front to back, and the host library's writer.
#pragma once

#include <memory>
#include <string>

#include "host/png/png_writer.h"
#include "host/rows/row_stream.h"

namespace psdtool {

using namespace psdhost;

// Null with a reason when the file is not a PNG this can read.
std::unique_ptr<RowReader> openPng(const std::string &path, std::string &why);


}  // namespace psdtool
