// The one way from a described document to rows, for every host: the
// filter's load, the white matte taken out where transparency was matted
// over it (or the fourth channel left out, or kept as stored), the colours
// converted to sRGB where asked and the document's profile is another, then
// the rows converted to the kind the caller chooses, into the caller's sink.
#pragma once

#include <string>
#include <vector>

#include "host/compositing/compositor.h"
#include "host/layers/layer_record.h"
#include "host/pipeline/document_description.h"
#include "host/rows/row_convert.h"

namespace psdhost {

struct RowsWanted {
    bool keepMatte = false;   // transparent colours as stored, over white
    bool holdsAlpha = true;   // the sink takes transparency; otherwise RGB over white
    bool srgb = false;        // samples converted to sRGB from the profile they are in
    ConvertingWriter::TargetChoice kind;  // the rows' kind from the document's
    const Layer *layer = nullptr;  // one layer's own pixels instead of the merged image
    DrawChoices draw;              // the layers hidden or shown, for rows drawn from the layers
    bool withMask = false;         // the layer's user mask applied to its transparency
    // The sink works on every row (a thumbnail's scaler): the decoding of
    // the next rows may run beside it.
    bool sinkWorksEveryRow = false;
};

// Why the layer's pixels cannot be read, in words; empty when they can.
std::string layerProblem(const Description &d, const Layer &layer);
// The document's description made the layer's rows' (its size and kind,
// its transparency stored as it is); the document's where the layer's
// pixels cannot be read.
Description layerRowsDescription(const Description &d, const Layer &layer);

// A layer's rows are its own, cropped to its bounds, with its transparency
// (never matted), in the kind and colours the merged image's would have.
// Returns the filter's status, or kWriterFailed with why set when the sink
// or a conversion failed.
int32_t readDocumentRows(const FilterLibrary &lib, const std::string &path, const Description &d,
                         const RowsWanted &wanted, RowWriter &sink, std::vector<std::string> &warnings,
                         std::string &why);

}  // namespace psdhost
