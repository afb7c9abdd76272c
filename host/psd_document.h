// Photoshop documents through the filter, as the toolkit's file layer uses it.
#pragma once

#include <string>

#include "host/filter_library.h"
#include "host/image.h"

namespace psdtool {

struct DocumentInfo {
    int32_t status = 0;
    FltFileInfo info{};
    bool compressed = false;
    std::string colourKind;  // from the filter's colour set-up, when it got that far
};

// fltInfo on a file opened with the kernel, then a load of no rows for the
// colour description.
DocumentInfo describeDocument(const FilterLibrary &lib, const std::string &path);

// Loads the merged image; returns the filter's status (FLT_SUCCESS or a
// failure).
int32_t loadDocument(const FilterLibrary &lib, const std::string &path, Image &image);

// Saves an image already of a kind a document holds (see toDocumentKind).
int32_t saveDocument(const FilterLibrary &lib, const std::string &path, const Image &image, int depth);

}  // namespace psdtool
