// PNG files: a reader of rows front to back and a writer of rows, with
// compression settings chosen by the kind of image.
#pragma once

#include <memory>

#include "host/picture_facts.h"
#include <string>

#include "host/row_stream.h"

namespace psdtool {

using namespace psdhost;

// Null with a reason when the file is not a PNG this can read.
std::unique_ptr<RowReader> openPng(const std::string &path, std::string &why);

enum class PngEffort {
    Fast,      // settings measured to match a default encoder's size in a fraction of its time
    Smallest,  // the strongest deflate level and every row filter
};

// threads: how many deflate bands at once, at least 1.
// facts: the profile (an sRGB chunk for the standard one, iCCP for any
// other) and the resolution (pHYs) the picture keeps; none when null.
std::unique_ptr<RowWriter> pngWriter(const std::string &path, PngEffort effort, unsigned threads,
                                     const psdhost::PictureFacts *facts = nullptr);

}  // namespace psdtool
