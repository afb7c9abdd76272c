#include "host/pipeline/document_rows.h"

#include <functional>
#include <optional>

#include "host/colour/matte.h"
#include "host/colour/srgb_writer.h"
#include "host/layers/layer_load.h"
#include "host/layers/layer_section.h"
#include "host/load/planes_to_rows.h"
#include "host/pipeline/alpha_handling.h"

namespace psdhost {

namespace {

// Loads rows into the writer it is given; workEveryRow: the writer does
// work a sample, which a load may overlap with its next rows' decoding.
using Load = std::function<int32_t(RowWriter &writer, bool workEveryRow, std::string &why)>;

// The chain every read takes: the alpha handled, the colours converted to
// sRGB where asked and the profile is another, in the document's own kind
// (the profile is for those samples), then the rows made the kind asked for.
int32_t throughConversions(const Description &d, const RowsWanted &wanted, AlphaHandling handling, RowWriter &sink,
                           std::vector<std::string> &warnings, const Load &load, std::string &why) {
    ConvertingWriter converting(sink, wanted.kind, warnings);
    // Made only where it converts: it keeps a copy of the profile.
    std::optional<SrgbWriter> srgb;
    if (wanted.srgb && needsSrgbConversion(d.facts)) srgb.emplace(converting, d.facts, warnings);
    RowWriter &afterAlpha = srgb ? static_cast<RowWriter &>(*srgb) : converting;
    MatteWriter alpha(afterAlpha, handling);
    const bool workEveryRow = handling == AlphaHandling::RemoveMatte || srgb || wanted.sinkWorksEveryRow;
    return load(alpha, workEveryRow, why);
}

}  // namespace

std::string layerProblem(const Description &d, const Layer &layer) {
    std::string why;
    DocumentInfo layerDocument;
    if (!layerHasPixels(layer, why) || !describeLayer(d.document, layer, layerDocument, why)) return why;
    return "";
}

Description layerRowsDescription(const Description &d, const Layer &layer) {
    Description out = d;
    std::string why;
    if (!layerHasPixels(layer, why) || !describeLayer(d.document, layer, out.document, why)) return d;
    out.rows = formatOfLoad(out.document);
    out.transparent = true;
    out.colourChecked = true;
    out.storedColours = StoredColours::AsTheyAre;
    out.hasComposite = true;
    out.notes.clear();
    return out;
}

int32_t readDocumentRows(const FilterLibrary &lib, const std::string &path, const Description &d,
                         const RowsWanted &wanted, RowWriter &sink, std::vector<std::string> &warnings,
                         std::string &why) {
    if (wanted.layer != nullptr) {
        DocumentInfo layerDocument;
        if (!layerHasPixels(*wanted.layer, why) || !describeLayer(d.document, *wanted.layer, layerDocument, why))
            return kWriterFailed;
        const Load load = [&](RowWriter &writer, bool, std::string &reason) {
            return loadLayer(path, layerDocument, *wanted.layer, wanted.withMask, writer, reason);
        };
        // A layer's colours are stored as they are, never over a matte.
        const AlphaHandling handling = wanted.holdsAlpha ? AlphaHandling::KeepStored : AlphaHandling::DropAlpha;
        return throughConversions(d, wanted, handling, sink, warnings, load, why);
    }
    if (d.drawnFromLayers) {
        // The section the description was drawn from, read once.
        const std::shared_ptr<const LayerSection> section =
            d.layerSection ? d.layerSection : std::make_shared<const LayerSection>(readLayerSection(path, d.document.header));
        const Load load = [&](RowWriter &writer, bool, std::string &reason) {
            return drawFromLayers(path, d.document.header, d.facts.iccProfile, *section, wanted.draw, writer, warnings,
                                  reason);
        };
        return throughConversions(d, wanted, alphaHandlingFor(d, wanted.keepMatte, wanted.holdsAlpha), sink, warnings,
                                  load, why);
    }
    const Load load = [&](RowWriter &writer, bool workEveryRow, std::string &reason) {
        if (!workEveryRow) return loadDocument(lib, path, d.document, writer, reason);
        return loadDocumentBesideWriter(lib, path, d.document, writer, reason, wanted.sinkWorksEveryRow);
    };
    return throughConversions(d, wanted, alphaHandlingFor(d, wanted.keepMatte, wanted.holdsAlpha), sink, warnings, load,
                              why);
}

}  // namespace psdhost
