#pragma once

#include "filter/flt.h"
#include "psd/read/load_context.h"

namespace psd {

// Gives the target its palette by the document's colour mode, from the
// call's zeroed palette area. Returns FLT_SUCCESS, or FLT_ERR_SEEK /
// FLT_ERR_READ when an indexed document's colour table cannot be read.
int32_t setUpColour(PsdLoadContext &ctx, FltColorEntry (&paletteArea)[256]);

}  // namespace psd
