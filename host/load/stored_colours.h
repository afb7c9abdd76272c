// Whether a transparent document's merged image was matted over white,
// found by reading it.
#pragma once

#include <string>

#include "host/colour/matte_detection.h"
#include "host/load/psd_document.h"

namespace psdhost {

// Reads the document's RGBA rows until the first sample that breaks the
// bound, so a matted document costs one more load and an unmatted one
// stops early; memory is a row, or the relay's ring where the load runs
// beside the check (see loadDocumentBesideWriter). A load that fails
// counts as matted, and the conversion that follows reports the failure.
StoredColours storedColoursOf(const FilterLibrary &lib, const std::string &path, const DocumentInfo &document);

}  // namespace psdhost
