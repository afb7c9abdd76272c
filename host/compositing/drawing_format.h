// Which documents a drawing from layers takes, and the rows it delivers.
#pragma once

#include <string>

#include "host/document/document_header.h"
#include "host/rows/row_format.h"

namespace psdhost {

// Whether a document of the header's kind can be drawn; why not, where not.
bool drawableFromLayers(const DocumentHeader &header, std::string &why);

// The rows a drawing delivers: the document's size, RGBA or grey with
// alpha, of its depth.
RowFormat formatOfDrawing(const DocumentHeader &header);

}  // namespace psdhost
