#include "host/pipeline/drawn_rows.h"

#include "host/compositing/compositor.h"
#include "host/layers/layer_section.h"

namespace psdhost {

bool drawableFromItsLayers(const std::string &path, const Description &d, std::string &why) {
    if (!drawableFromLayers(d.document.header, why)) return false;
    const LayerSection section = readLayerSection(path, d.document.header);
    if (section.records.empty()) {
        why = "the document has no layers to draw";
        return false;
    }
    return true;
}

void drawFromLayersInstead(Description &d) {
    d.drawnFromLayers = true;
    d.rows = formatOfDrawing(d.document.header);
    d.transparent = true;
    d.colourChecked = true;
    // Drawn as the application stores a merged image: over white.
    d.storedColours = StoredColours::OverWhite;
}

}  // namespace psdhost
