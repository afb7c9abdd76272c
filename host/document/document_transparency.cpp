#include "host/document/document_transparency.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/system/buffered_file.h"
#include "host/document/image_resources.h"

namespace psdhost {

Transparency transparencyOf(const FrontMatter &f) {
    Transparency t;
    const DocumentHeader &h = f.header;
    // The colour channels come first: three of RGB, four of CMYK, one of grey.
    const int colours = h.mode == psd::PSD_MODE_RGB         ? 3
                        : h.mode == psd::PSD_MODE_CMYK      ? 4
                        : h.mode == psd::PSD_MODE_GRAYSCALE ? 1
                                                            : 0;
    if (colours == 0 || h.channels <= colours) return t;
    const std::vector<uint32_t> &ids = f.alphaIdentifiers;
    const int extra = h.channels - colours;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == 0) {
            t.channel = h.channels - static_cast<int>(ids.size()) + static_cast<int>(i);
            return t;
        }
    }
    if (f.layersMarkTransparency) {
        t.channel = colours;
        return t;
    }
    if (!ids.empty()) {
        t.savedSelections = true;
        return t;
    }
    // Nothing says otherwise: the last extra channel, as readers assume.
    t.channel = colours + extra - 1;
    return t;
}

}  // namespace psdhost
