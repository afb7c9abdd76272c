// One layer's pixels, cropped to its bounds, delivered as the merged image
// is: in the kind of rows the document's mode and depth give (16-bit stays
// 16-bit, CMYK and Lab converted through the document's profile, 32-bit
// light encoded), with the layer's transparency as their alpha.
#pragma once

#include <cstdint>
#include <string>

#include "host/layers/layer_record.h"
#include "host/load/psd_document.h"
#include "host/rows/row_stream.h"

namespace psdhost {

// Whether the layer has pixels of its own to read: a size, and channels
// whose bytes lie in the file; why not, in words, where it has none.
bool layerHasPixels(const Layer &layer, std::string &why);

// The document's description made the layer's: its size, its channels
// (the mode's colours and transparency), rows with alpha. false, with why,
// for a mode whose layers are not read.
bool describeLayer(const DocumentInfo &document, const Layer &layer, DocumentInfo &out, std::string &why);

// Loads the layer's rows into the writer, its user mask applied where
// asked; FLT_SUCCESS, FLT_ERR_READ with why set for a damaged channel,
// FLT_ERR_NOMEM, or kWriterFailed with why set.
int32_t loadLayer(const std::string &path, const DocumentInfo &layerDocument, const Layer &layer, bool withMask,
                  RowWriter &writer, std::string &why);

}  // namespace psdhost
