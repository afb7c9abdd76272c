// Arbitrary bytes as a document, its layer section read as the host library
// reads it: every record, each small enough layer's rows in every
// compression, with and without its mask, and the document drawn from its
// layers. Every record's channels lie
// inside the section they were found in, every load delivers at most its
// rows, each of its size, and every reading ends.
#include "fuzz/input_file.h"
#include "fuzz/row_check.h"
#include "host/compositing/compositor.h"
#include "host/document/front_matter.h"
#include "host/layers/layer_load.h"
#include "host/layers/layer_section.h"

namespace {


// Layers a campaign can afford to read whole.
constexpr int64_t kMostPixels = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::writeInput(data, size)) return 0;
    const psdhost::FrontMatter front = psdhost::readFrontMatter(fuzz::inputPath(), psdhost::Reach::Description);
    if (!front.complete) return 0;
    const psdhost::LayerSection section = psdhost::readLayerSection(fuzz::inputPath(), front.header);
    for (const psdhost::Layer &layer : section.records)
        for (const psdhost::LayerChannel &c : layer.channels)
            if (c.start >= 0 && (c.start < front.header.layersStart ||
                                 c.start + static_cast<int64_t>(c.length) > front.header.layersEnd))
                __builtin_trap();
    for (const psdhost::ListedLayer &listed : psdhost::panelOrder(section))
        if (listed.depth < 0 || listed.layer->name.size() > 4 * 65536) __builtin_trap();
    psdhost::DocumentInfo document;
    document.header = front.header;
    document.headerRead = true;
    for (const psdhost::Layer &layer : section.records) {
        std::string why;
        psdhost::DocumentInfo layerDocument;
        if (!psdhost::layerHasPixels(layer, why) || !psdhost::describeLayer(document, layer, layerDocument, why)) continue;
        if (layer.bounds.width() * layer.bounds.height() > kMostPixels) continue;
        for (const bool withMask : {false, true}) {
            fuzz::RowCheck check;
            (void)psdhost::loadLayer(fuzz::inputPath(), layerDocument, layer, withMask, check, why);
        }
    }
    // And the document drawn from them all, where its canvas is small.
    std::string why;
    if (psdhost::drawableFromLayers(front.header, why) && front.header.width > 0 && front.header.height > 0 &&
        int64_t{front.header.width} * front.header.height <= kMostPixels) {
        fuzz::RowCheck check;
        std::vector<std::string> notes;
        (void)psdhost::drawFromLayers(fuzz::inputPath(), front.header, front.iccProfile, section, {}, check, notes, why);
    }
    return 0;
}
