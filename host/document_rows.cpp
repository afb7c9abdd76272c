#include "host/document_rows.h"

#include "host/alpha_handling.h"
#include "host/matte.h"

namespace psdhost {

int32_t readDocumentRows(const FilterLibrary &lib, const std::string &path, const Description &d,
                         const RowsWanted &wanted, RowWriter &sink, std::vector<std::string> &warnings,
                         std::string &why) {
    ConvertingWriter converting(sink, wanted.kind, warnings);
    MatteWriter matte(converting, alphaHandlingFor(d, wanted.keepMatte, wanted.holdsAlpha));
    return loadDocument(lib, path, d.document, matte, why);
}

}  // namespace psdhost
