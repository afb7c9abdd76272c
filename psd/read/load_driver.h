#pragma once

#include "filter/flt.h"

namespace psd {

// Opens the named document and delivers its merged image row by row.
int32_t loadDocument(const FltLoadParams &params);

}  // namespace psd
