#pragma once

#include "filter/flt.h"

namespace psd {

// Writes the host's image, fetched row by row, as a PackBits document.
int32_t saveDocument(FltSaveParams &params);

}  // namespace psd
