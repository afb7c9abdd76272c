// One file converted, between a document and PNG or Netpbm, in either
// direction, its rows flowing from a reader to a writer.
#pragma once

#include <string>
#include <vector>

#include "host/load/filter_library.h"
#include "host/document/document_limits.h"
#include "psdtool/png.h"
#include "psdtool/raster_format.h"

namespace psdtool {

using namespace psdhost;

struct ConversionOptions {
    int depth = 0;  // 0, or 1, 8 or 24 for the document written
    Limits limits;
    PngEffort pngEffort = PngEffort::Fast;
    bool keepMatte = false;  // a document's fourth channel and colours as stored
    bool srgb = false;       // --colour srgb: samples converted to sRGB from the document's profile
    RasterFormat fromFormat = RasterFormat::Unknown;  // of an input "-", standard input
    RasterFormat toFormat = RasterFormat::Unknown;    // of an output "-", standard output
    unsigned pngThreads = 0;  // bands deflated at once; 0: one a core, up to kMostPngThreads
    std::string layer;      // nonempty: that layer's own pixels (its index or its name), not the merged image
    bool withMask = false;  // the layer's user mask applied to its transparency
    bool fromLayers = false;              // the document drawn from its layers, not its merged image
    std::vector<std::string> hide, show;  // layers (index or name) hidden or shown before drawing
    int32_t thumbnailSide = 0;  // nonzero: a document's picture scaled down to fit a square this wide, in sRGB
};

struct ConversionResult {
    bool ok = false;
    std::string error;  // one line naming the cause
    std::string about;  // the file the error concerns: the output's name, or empty for the input
    std::vector<std::string> warnings;
    bool drawnFromLayers = false;  // a document's picture drawn from its layers, not its merged image
};

// The output is written to a temporary name beside it and renamed once
// complete; the input is never written. A thumbnail is made of documents
// only. "-" as either is a pipe: standard
// input or output, in the options' format.
ConversionResult convertFile(const FilterLibrary &lib, const std::string &input, const std::string &output,
                             const ConversionOptions &options);

}  // namespace psdtool
