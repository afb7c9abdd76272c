/*
 * Picks the transparency channel of an RGB document from the strongest evidence down: a zero
 * identifier, the layer section's mark, then, with no identifiers at all, the last channel.
 */
#include "host/document_transparency.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/buffered_file.h"
#include "host/image_resources.h"

namespace psdhost {

Transparency transparencyOf(const FrontMatter &f) {
    Transparency t;
    const DocumentHeader &h = f.header;
    if (h.mode != psd::PSD_MODE_RGB || h.channels <= 3) return t;
    const std::vector<uint32_t> &ids = f.alphaIdentifiers;
    const int extra = h.channels - 3;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == 0) {
            // Identifiers line up with the last channels: of 5 channels with identifiers {7, 0},
            // the zero gives 5 - 2 + 1 = 4.
            t.channel = h.channels - static_cast<int>(ids.size()) + static_cast<int>(i);
            return t;
        }
    }
    if (f.layersMarkTransparency) {
        t.channel = 3;
        return t;
    }
    if (!ids.empty()) {
        t.savedSelections = true;
        return t;
    }
    // Nothing says otherwise: the last extra channel, as readers assume.
    t.channel = 3 + extra - 1;
    return t;
}

}  // namespace psdhost
