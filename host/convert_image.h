// Changes of pixel kind between what a reader gives and what a writer takes.
#pragma once

#include <string>
#include <vector>

#include "host/image.h"

namespace psdtool {

// Each returns a new image of the kind its name says; what is lost on the
// way (alpha, the low byte of 16-bit samples, colour) is added to warnings.
Image toBitmap(const Image &image, std::vector<std::string> &warnings);
Image toGrey8(const Image &image, std::vector<std::string> &warnings);
Image toRgb8(const Image &image, std::vector<std::string> &warnings);

// What a document of this module can hold: 1-bit, 8-bit grey or indexed,
// 24-bit RGB. depth 0 picks it from the image's kind.
bool toDocumentKind(const Image &image, int depth, Image &out, int &documentDepth, std::vector<std::string> &warnings,
                    std::string &why);

}  // namespace psdtool
