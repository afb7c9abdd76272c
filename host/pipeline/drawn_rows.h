// A description made that of rows drawn from the layers instead of the
// merged image: by default for a document saved without a composite, or
// where a host asks.
#pragma once

#include <string>

#include "host/pipeline/document_description.h"

namespace psdhost {

// The document's layer section, read from the file the first time it is
// asked for and kept in the description.
const LayerSection &layerSectionOf(const std::string &path, Description &d);

// Whether the document can be drawn from its layers; why not where not
// (its kind, or no layers to draw).
bool drawableFromItsLayers(const std::string &path, Description &d, std::string &why);

// The description says rows drawn from the layers: the canvas's size, RGBA
// or grey with alpha of the document's depth, colours as drawn.
void drawFromLayersInstead(Description &d);

}  // namespace psdhost
