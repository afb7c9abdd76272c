// Documents the filter's contract leaves out, read by the library itself:
// large documents (version 2, .psb) of every kind, and the kinds of either
// version the filter does not read (RGB of 16 and 32 bits, grey of 32,
// grey with alpha, duotone, multichannel, Lab, CMYK). They are described
// as fltInfo would describe them (48 bits a pixel for 16-bit RGB), and
// their merged image read on the format's own PackBits code, channel rows
// of 2- or 4-byte table entries at 64-bit positions, into interleaved rows
// of the filter's layout (16-bit samples high byte first). Memory is a few
// rows, whatever the height.
#pragma once

#include <string>

#include "host/document/front_matter.h"
#include "host/load/psd_document.h"

namespace psdhost {

// True for a kind of document the library reads itself, of either version:
// 16-bit RGB, duotone, multichannel, Lab, CMYK, grey with extra channels.
bool kindReadByTheLibrary(const DocumentHeader &header);

// True for a document the library reads itself: those kinds, and every
// large document.
bool readByTheLibrary(const DocumentHeader &header);

// What fltInfo would say of the document, were it of the filter's kinds.
DocumentInfo describeLargeDocument(const FrontMatter &front);

// Loads the merged image into the writer (begin, every row, finish);
// FLT_SUCCESS, FLT_ERR_READ for a file that ends or lies, FLT_ERR_NOMEM,
// or kWriterFailed with why set.
int32_t loadLargeDocument(const std::string &path, const DocumentInfo &document, RowWriter &writer, std::string &why);

}  // namespace psdhost
