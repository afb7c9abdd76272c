// A document drawn from its layers, a band of rows at a time across every
// layer, so that memory is a few rows a layer whatever the height: in the
// document's own colour space and depth, as the authoring application
// draws it, then delivered as the application stores a merged image: rows
// of the document's kind with alpha, the colours matted over white.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/compositing/drawing_format.h"
#include "host/document/document_header.h"
#include "host/layers/layer_record.h"
#include "host/rows/row_format.h"
#include "host/rows/row_stream.h"

namespace psdhost {

struct DrawChoices {
    std::set<int32_t> hidden;  // layers (by index) left out, whatever they say
    std::set<int32_t> shown;   // layers drawn though they say they are hidden
};

// Draws the document into the writer (begin, every row, finish); profile:
// the one its samples are in, where it has one. notes
// gets what is not drawn ("adjustment layers (2) are not drawn"), once
// each. FLT_SUCCESS, FLT_ERR_READ with why for a section that cannot be
// read, FLT_ERR_NOMEM, or kWriterFailed with why set.
int32_t drawFromLayers(const std::string &path, const DocumentHeader &header, const std::vector<uint8_t> &profile,
                       const LayerSection &section, const DrawChoices &choices, RowWriter &writer,
                       std::vector<std::string> &notes, std::string &why);

}  // namespace psdhost
