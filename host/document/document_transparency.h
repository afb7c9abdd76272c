// Which of a document's channels, if any, is its merged image's
// transparency, as the files users have mark it: from what the front
// matter's resources and layer section say. The filter never reads these;
// every host needs them.
#pragma once

#include <string>

#include "host/document/front_matter.h"

namespace psdhost {

struct Transparency {
    int channel = -1;  // the channel that is transparency; -1 for none
    bool savedSelections = false;  // extra channels that are selections, not transparency
};

// For an RGB or grey document with extra channels; none for every other kind.
Transparency transparencyOf(const FrontMatter &front);

}  // namespace psdhost
