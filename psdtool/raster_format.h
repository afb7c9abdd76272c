// The file formats psdtool reads and writes, known by their extensions.
#pragma once

#include <string>

#include "host/rows/row_convert.h"

namespace psdtool {

using namespace psdhost;

enum class RasterFormat { Png, Pbm, Pgm, Ppm, Pam, Psd, Unknown };

RasterFormat formatFromExtension(const std::string &path);
// An output's format: its name's extension, or `named` (--to) for standard
// output and for names without one (/dev/stdout, a FIFO).
RasterFormat outputFormatOf(const std::string &output, RasterFormat named);
bool isNetpbm(RasterFormat format);

// The format a file's first bytes say it is, whatever its name: PNG, the
// Netpbm forms, a Photoshop document. Unknown otherwise, with other naming
// a well-known format psdtool does not read ("a GIF image"), if it is one.
RasterFormat formatFromContent(const uint8_t *head, size_t length, std::string &other);

// Whether a batch takes the file for a document: its name ends in .psd or
// .psb, in any case, or its first bytes are a document's signature.
bool isDocumentInput(const std::string &path);

// "PNG", "Netpbm file", "Photoshop document".
const char *formatName(RasterFormat format);

// Netpbm flavours hold fewer kinds than PNG does; PNG holds every kind.
psdhost::TargetKind rasterTarget(const psdhost::RowFormat &from, RasterFormat format);

}  // namespace psdtool
