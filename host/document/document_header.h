// What a document's header and section lengths say, as the front matter
// reads them: with it every host knows the document's colour kind and
// whether its data can be in the file at all, before the filter does any
// pixel work.
#pragma once

#include <cstdint>
#include <string>

#include "psd/format.h"

namespace psdhost {

// The header's fields as the format decodes them (psd::PsdHeader), and
// where the sections behind it lie.
// The most channels the library reads of a document: CMYK and its alpha.
constexpr int kMaxChannelsRead = 5;

struct DocumentHeader : psd::PsdHeader {
    DocumentHeader() : psd::PsdHeader{} {}
    uint16_t compression = 0;
    // The image resources and the layer section: [start, end) of each,
    // their length fields before them, as the lengths say; a section may
    // claim to run past the end of the file.
    int64_t resourcesStart = 0, resourcesEnd = 0;
    int64_t layersStart = 0, layersEnd = 0;
    int64_t dataStart = 0;  // the first byte after the compression word
    int64_t fileSize = 0;
};

// The colour mode by name: "RGB", "CMYK", "Lab", ...
std::string colourModeName(int16_t mode);

}  // namespace psdhost
