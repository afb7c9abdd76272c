/*
 * Chooses the handling by tests in order, the first that applies deciding: keepMatte counts only
 * once the alpha is known to be transparency the output can hold.
 */
#include "host/pipeline/alpha_handling.h"

namespace psdhost {

AlphaHandling alphaHandlingFor(const Description &d, bool keepMatte, bool outputHoldsAlpha) {
    if (d.rows.kind != ImageKind::Rgba && d.rows.kind != ImageKind::GreyAlpha) return AlphaHandling::KeepStored;
    if (!d.transparent || !outputHoldsAlpha) return AlphaHandling::DropAlpha;
    if (keepMatte) return AlphaHandling::KeepStored;
    return d.storedColours == StoredColours::OverWhite ? AlphaHandling::RemoveMatte : AlphaHandling::KeepStored;
}

}  // namespace psdhost
