// A shape's stroke block ('vstk'): whether its stroke and fill are shown,
// and the stroke's width, place, colour and opacity.
#pragma once

#include "host/layers/bounded_reads.h"
#include "host/layers/layer_record.h"

namespace psdhost {

// Keeps the stroke the layer shows: drawn where it is of one colour,
// undashed and of the normal mode, else noted as not drawn.
void readShapeStroke(Bounded block, Layer &layer);

}  // namespace psdhost
