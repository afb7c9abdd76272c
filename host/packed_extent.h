// How far a PackBits document's packed rows reach, as its row-length table
// says: a document whose table claims rows past the file's end is refused
// before any pixel work, as the load would fail on them, so that a
// description and a conversion always agree.
#pragma once

#include <cstdint>
#include <string>

#include "host/document_header.h"

namespace psdhost {

// The end of the packed rows of the first `channels` channels (each
// channel's rows follow the last's), or the file's end where the last of
// them is cut short after its last packet; -1 when the table cannot be read.
int64_t packedRowsEnd(const std::string &path, const DocumentHeader &header, int64_t channels);

}  // namespace psdhost
