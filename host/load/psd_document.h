// Photoshop documents through the filter, as the toolkit's file layer uses
// it: fltInfo on a file the host opened, fltLoad delivering rows to a
// writer as they come, fltSave asking a source for the rows it wants.
#pragma once

#include <string>
#include <vector>

#include "host/document/document_header.h"
#include "host/load/filter_library.h"
#include "host/rows/row_stream.h"

namespace psdhost {

struct DocumentInfo {
    int32_t status = 0;  // fltInfo's
    FltFileInfo info{};
    bool compressed = false;
    bool headerRead = false;  // header holds what precedes the image data
    DocumentHeader header;    // the host's own reading, filled by the caller (openDocument)
    std::vector<Rgb> palette; // an indexed document's colour table, for large documents' loads
    bool greyAlpha = false;   // a grey document whose second channel is its transparency, read with it
    bool cmykAlpha = false;   // a CMYK document whose fifth channel is its transparency, read with it
    bool labAlpha = false;    // a Lab layer whose fourth channel is its transparency, read with it
    std::vector<uint8_t> cmykProfile;  // a CMYK document's profile its colours are converted through; empty: naive
    bool storedLight = false;  // a 32-bit document's samples as the floats it stores, not encoded to 16 bits
    // For the library's own reading of PackBits rows: where each placed
    // channel's rows start, as the front matter's walk of the table found;
    // -1 where it is not known.
    int64_t channelData[kMaxChannelsRead] = {-1, -1, -1, -1, -1};
};

// fltInfo on the file; no pixel is read. The header is left to the caller,
// which reads it whether or not the filter describes the document.
DocumentInfo describeDocument(const FilterLibrary &lib, const std::string &path);

// Loads the merged image into the writer (begin, every row, finish) and
// returns the filter's status, or kWriterFailed with why set. A large
// document (version 2), which the filter's contract leaves out, is read by
// the host library itself on the same format code.
int32_t loadDocument(const FilterLibrary &lib, const std::string &path, const DocumentInfo &document,
                     RowWriter &writer, std::string &why);

// As loadDocument, with the load on a thread of its own beside a writer
// that does work of its own on every row (see relayRows), where the picture
// is large enough to repay the thread. inBands: the writer works on the
// caller's thread alone, so that threads decoding bands of rows (see
// loadInBands) take the processors it leaves, where the document allows.
int32_t loadDocumentBesideWriter(const FilterLibrary &lib, const std::string &path, const DocumentInfo &document,
                                 RowWriter &writer, std::string &why, bool inBands);

// Saves rows of a kind a document holds (see documentTarget) at depth 1, 8
// or 24; returns the filter's status, or kWriterFailed with why set when
// the source failed.
int32_t saveDocument(const FilterLibrary &lib, const std::string &path, RowSource &source, int depth,
                     std::string &why);

}  // namespace psdhost
