// Reading into rows the caller keeps. A sink that can give its rows back
// after the load lets the white matte come out in place, so an 8-bit
// transparent document is loaded once, where a stream of rows needs one
// load to find whether it was matted and another for the rows.
#pragma once

#include <cstdint>
#include <string>

#include "host/pipeline/document_rows.h"

namespace psdhost {

// A sink whose rows stay where it put them for as long as the read runs.
class KeptRows : public RowWriter {
public:
    // Row y as it was written, to be changed in place; null stops the read.
    // Asked on the reading thread only.
    virtual uint8_t *kept(int32_t y) = 0;
};

// True when a read of d with these wishes would take the white out of
// 8-bit rows that nothing changes after: the read a single load serves.
bool oneLoadServes(const Description &d, const RowsWanted &wanted);

// For such a read: the rows loaded as stored into the sink and checked as
// they pass, then, once all are in and every one kept the white matte's
// bound, the white taken out of them in place. d learns how its
// transparent colours are stored. Returns as readDocumentRows does.
int32_t readDocumentRowsOnce(const FilterLibrary &lib, const std::string &path, Description &d, KeptRows &sink,
                             std::string &why);

}  // namespace psdhost
