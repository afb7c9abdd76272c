// Large documents (version 2, .psb) of the kinds the filter reads, which
// its contract leaves out: described as fltInfo would describe them, and
// their merged image read on the format's own PackBits code, channel rows
// of 2- or 4-byte table entries at 64-bit positions, into interleaved rows
// of the same layout the filter delivers. Memory is a few rows, whatever
// the height.
#pragma once

#include <string>

#include "host/front_matter.h"
#include "host/psd_document.h"

namespace psdhost {

// What fltInfo would say of the document, were it of version 1.
DocumentInfo describeLargeDocument(const FrontMatter &front);

// Loads the merged image into the writer (begin, every row, finish);
// FLT_SUCCESS, FLT_ERR_READ for a file that ends or lies, FLT_ERR_NOMEM,
// or kWriterFailed with why set.
int32_t loadLargeDocument(const std::string &path, const DocumentInfo &document, RowWriter &writer, std::string &why);

}  // namespace psdhost
