#include "host/document_rows.h"

#include "host/alpha_handling.h"
#include "host/matte.h"
#include "host/srgb_writer.h"

namespace psdhost {

int32_t readDocumentRows(const FilterLibrary &lib, const std::string &path, const Description &d,
                         const RowsWanted &wanted, RowWriter &sink, std::vector<std::string> &warnings,
                         std::string &why) {
    ConvertingWriter converting(sink, wanted.kind, warnings);
    // In the document's own kind, before any other conversion: the profile
    // is for those samples.
    SrgbWriter srgb(converting, d.facts);
    RowWriter &afterMatte = wanted.srgb && needsSrgbConversion(d.facts) ? static_cast<RowWriter &>(srgb) : converting;
    MatteWriter matte(afterMatte, alphaHandlingFor(d, wanted.keepMatte, wanted.holdsAlpha));
    return loadDocument(lib, path, d.document, matte, why);
}

}  // namespace psdhost
