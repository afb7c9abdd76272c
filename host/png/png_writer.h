// A PNG writer of rows, with compression settings chosen by the kind of
// image: rows are cut into bands that deflate side by side, joined into
// one stream (see png_writer.cpp). For psdtool and for the C interface's
// PNG output.
#pragma once

#include <memory>
#include <string>

#include "host/png/png_effort.h"
#include "host/rows/picture_facts.h"
#include "host/rows/row_stream.h"

namespace psdhost {

// How many bands deflate at once by default, of the cores a conversion
// has: one a core, up to eight (more gained little; docs/performance.md
// has the figures).
constexpr unsigned kMostPngThreads = 8;
unsigned pngThreadsFor(unsigned cores);

// threads: how many deflate bands at once; 0 for the default, one a core
// the process may use, up to kMostPngThreads.
// facts: the profile (an sRGB chunk for the standard one, iCCP for any
// other) and the resolution (pHYs) the picture keeps; none when null.
// A build without zlib gets a writer that refuses, saying so.
std::unique_ptr<RowWriter> pngWriter(const std::string &path, PngEffort effort, unsigned threads,
                                     const PictureFacts *facts = nullptr);

}  // namespace psdhost
