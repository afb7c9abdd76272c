#include "host/pipeline/document_rows.h"

#include "host/pipeline/alpha_handling.h"
#include "host/colour/matte.h"
#include "host/colour/srgb_writer.h"

namespace psdhost {

int32_t readDocumentRows(const FilterLibrary &lib, const std::string &path, const Description &d,
                         const RowsWanted &wanted, RowWriter &sink, std::vector<std::string> &warnings,
                         std::string &why) {
    ConvertingWriter converting(sink, wanted.kind, warnings);
    // In the document's own kind, before any other conversion: the profile
    // is for those samples.
    SrgbWriter srgb(converting, d.facts, warnings);
    RowWriter &afterMatte = wanted.srgb && needsSrgbConversion(d.facts) ? static_cast<RowWriter &>(srgb) : converting;
    const AlphaHandling handling = alphaHandlingFor(d, wanted.keepMatte, wanted.holdsAlpha);
    MatteWriter matte(afterMatte, handling);
    // Taking the white out and converting colours are work a sample, which
    // the next rows' decoding can overlap.
    const bool workEveryRow = handling == AlphaHandling::RemoveMatte || &afterMatte == &srgb;
    return (workEveryRow ? loadDocumentBesideWriter : loadDocument)(lib, path, d.document, matte, why);
}

}  // namespace psdhost
