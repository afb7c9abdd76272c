// What the layer records' parts and tagged blocks say, each read within
// its own bounds.
#pragma once

#include <cstdint>

#include "host/layers/bounded_reads.h"
#include "host/layers/descriptor.h"
#include "host/layers/layer_record.h"

namespace psdhost {

// The four sides of a record or a mask, top first.
bool readBounds(Bounded &in, LayerBounds &b);
// The mask data: a user mask's bounds, colour, flags and density, and the
// real user mask's where the block is long enough to hold both.
bool readMasks(Bounded &in, Layer &layer);
// A divider block ('lsct', 'lsdk'): the section type and a group's blend mode.
void readSectionDivider(Bounded block, Layer &layer);
// The Unicode name ('luni').
void readUnicodeName(Bounded block, Layer &layer);
// An adjustment's key and the first bytes of its block.
void keepAdjustment(Bounded block, const uint8_t *key, Layer &layer);
// A solid colour's ('SoCo', 'vscg') colour.
void readSolidColour(Bounded block, Layer &layer);
// A gradient fill's ('GdFl') kind, geometry and stops.
void readGradientFill(Bounded block, Layer &layer);
// A vector mask's path ('vmsk', 'vsms').
void readVectorPath(Bounded block, VectorPath &path);
// A block of `versions` 4-byte version words, then a descriptor (fills,
// effects, strokes), read from the block's first 64 KiB at most; false
// where the block ends first or the descriptor cannot be read.
bool readVersionedDescriptor(Bounded block, int versions, DescriptorValue &out);
// The colour of a descriptor's 'Clr ' object (a gradient's stop, an
// effect): RGB of 0 to 255, or grey as a percentage of ink; false where
// it has none of these.
bool colourOf(const DescriptorValue &holder, float *out);

}  // namespace psdhost
