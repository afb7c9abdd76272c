// A layer's effects block ('lfx2', 'lmfx'): which effects it shows, and of
// them the one a drawing takes, a colour overlay.
#pragma once

#include "host/layers/bounded_reads.h"
#include "host/layers/layer_record.h"

namespace psdhost {

// Keeps the colour overlay the layer shows, and notes whether it shows
// any other effect (or more than one overlay, or a block that cannot be
// read), which a drawing lacks.
void readEffects(Bounded block, Layer &layer);

}  // namespace psdhost
