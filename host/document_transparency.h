// Which of a document's channels, if any, is its merged image's
// transparency, as the files users have mark it: read from the image
// resources and the layer section, bounded and safe on hostile input. The
// filter never reads these; only psdtool needs them.
#pragma once

#include <string>

#include "host/document_header.h"

namespace psdhost {

struct Transparency {
    int channel = -1;  // the channel that is transparency; -1 for none
    bool savedSelections = false;  // extra channels that are selections, not transparency
};

// For an RGB document with extra channels; none for every other kind.
Transparency transparencyOf(const std::string &path, const DocumentHeader &header);

}  // namespace psdhost
