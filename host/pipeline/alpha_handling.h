// What becomes of an RGBA document's fourth channel on its way to rows, in
// one rule for every host: a channel that is no transparency is left out
// whatever the flags, so that rows are always of the kind the description
// announced; transparency into an output without alpha is left out too;
// otherwise the white it was stored over is taken out unless the caller
// keeps the matte.
#pragma once

#include "host/pipeline/document_description.h"
#include "host/colour/matte.h"

namespace psdhost {

AlphaHandling alphaHandlingFor(const Description &d, bool keepMatte, bool outputHoldsAlpha);

}  // namespace psdhost
