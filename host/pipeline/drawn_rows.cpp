/*
 * Keeps a document's layer section in its description, judges from header and section whether the
 * layers can be drawn, and rewrites the description to match such rows.
 */
#include "host/pipeline/drawn_rows.h"

#include "host/compositing/compositor.h"
#include "host/layers/layer_section.h"

namespace psdhost {

const LayerSection &layerSectionOf(const std::string &path, Description &d) {
    // A section without records is kept too, so it isn't read again; the reference returned lasts
    // only while d holds the section.
    if (!d.layerSection) d.layerSection = std::make_shared<const LayerSection>(readLayerSection(path, d.document.header));
    return *d.layerSection;
}

bool drawableFromItsLayers(const std::string &path, Description &d, std::string &why) {
    // The header goes first: a refusal here costs no reading of the layer section.
    if (!drawableFromLayers(d.document.header, why)) return false;
    if (layerSectionOf(path, d).records.empty()) {
        why = "the document has no layers to draw";
        return false;
    }
    return true;
}

void drawFromLayersInstead(Description &d) {
    d.drawnFromLayers = true;
    d.rows = formatOfDrawing(d.document.header);
    d.transparent = true;
    // Counts as checked because the storage is set below, not found by a load.
    d.colourChecked = true;
    // Drawn as the application stores a merged image: over white.
    d.storedColours = StoredColours::OverWhite;
}

}  // namespace psdhost
