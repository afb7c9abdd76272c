/*
 * Carries one document from its path to a sink and records in failure_ where and why it stopped.
 * open fills opened_, and choosing layers and reading rows work from the description held there,
 * so it comes first. The reads hand the status they get back to ended, which turns it into a
 * failure.
 */
#include "host/pipeline/document_pipeline.h"

#include "host/colour/srgb_writer.h"
#include "host/layers/layer_section.h"
#include "host/load/status_text.h"
#include "host/pipeline/drawn_rows.h"
#include "host/rows/row_stream.h"

namespace psdhost {

// Gives back false so that a caller can return it directly. It sets only the stop and its words: a
// refusal, limit, status or layer is filled in by the caller, and is to be read only with the stop
// it belongs to.
bool DocumentPipeline::stop(PipelineStop where, std::string why) {
    failure_.stop = where;
    failure_.why = std::move(why);
    return false;
}

bool DocumentPipeline::open(const OpenChoices &choices) {
    opened_ = choices.front != nullptr
                  ? openDocument(lib_, path_, *choices.front, choices.limits, choices.checkColours)
                  : openDocument(lib_, path_, choices.limits, choices.reach, choices.checkColours);
    if (!opened_.ok()) {
        failure_.refusal = opened_.refusal;
        failure_.limit = opened_.limit;
        return stop(PipelineStop::Refused, opened_.why);
    }
    Description &d = opened_.description;
    if (!choices.fromLayers || d.drawnFromLayers) return true;
    std::string why;
    // openDocument goes on with the merged image when the layers cannot be drawn; here the caller
    // asked for them, so the same answer ends the open.
    if (!drawableFromItsLayers(path_, d, why)) return stop(PipelineStop::NotDrawable, "cannot draw it from its layers: " + why);
    drawFromLayersInstead(d);
    return true;
}

const LayerSection &DocumentPipeline::layers() { return layerSectionOf(path_, opened_.description); }

void DocumentPipeline::examineStoredColours() { psdhost::examineStoredColours(lib_, path_, opened_.description); }

const Layer *DocumentPipeline::chooseLayer(const std::string &indexOrName) {
    const LayerSection &section = layers();
    std::string why;
    const Layer *layer = findLayer(section, indexOrName, why);
    if (layer == nullptr) {
        stop(PipelineStop::NoSuchLayer, why + (section.problem.empty() ? "" : "; " + section.problem));
        return nullptr;
    }
    // readDocumentRows makes these checks too, but answers kWriterFailed, which ended reports as a
    // Sink failure; made here first, they name the layer.
    why = layerProblem(opened_.description, *layer);
    if (why.empty()) return layer;
    failure_.layer = layer->index;
    stop(PipelineStop::LayerWithoutPixels, why);
    return nullptr;
}

// Stops at the first name not found, keeping what was already added: with "a" and "b" to hide and
// no layer "b", draw.hidden holds the index of "a" and draw.shown is untouched.
bool DocumentPipeline::chooseDrawing(const std::vector<std::string> &hidden, const std::vector<std::string> &shown,
                                     DrawChoices &draw) {
    const LayerSection &section = layers();
    for (const auto &[names, into] : {std::pair{&hidden, &draw.hidden}, std::pair{&shown, &draw.shown}})
        for (const std::string &name : *names) {
            std::string why;
            const Layer *layer = findLayer(section, name, why);
            if (layer == nullptr) return stop(PipelineStop::NoSuchLayer, why);
            into->insert(layer->index);
        }
    return true;
}

// A layer's damage is named where it was found.
bool DocumentPipeline::ended(int32_t status, const Layer *layer, const std::string &why) {
    if (status == FLT_SUCCESS) return true;
    if (status == kWriterFailed) return stop(PipelineStop::Sink, why);
    failure_.status = status;
    if (layer == nullptr) return stop(PipelineStop::Reading, failureOf("cannot read the document", status));
    // The load's own reason wins; the status is put into words only where it gave none.
    return stop(PipelineStop::Reading, "cannot read layer " + std::to_string(layer->index) + ": " +
                                           (why.empty() ? std::string(statusMeaning(status)) : why));
}

bool DocumentPipeline::read(const RowsWanted &wanted, RowWriter &sink) {
    std::string why;
    const int32_t status = readDocumentRows(lib_, path_, opened_.description, wanted, sink, warnings_, why);
    return ended(status, wanted.layer, why);
}

bool DocumentPipeline::readOnce(KeptRows &sink) {
    std::string why;
    return ended(readDocumentRowsOnce(lib_, path_, opened_.description, sink, why), nullptr, why);
}

bool DocumentPipeline::readIntoPng(const RowsWanted &wanted, const std::string &path, PngEffort effort,
                                   unsigned threads, bool keepResolution) {
    // A picture converted to sRGB is marked so, whatever its profile was.
    PictureFacts facts = factsOfRows(opened_.description.facts, wanted.srgb);
    // Changes this copy alone, so the description keeps its resolution for later reads.
    if (!keepResolution) facts.ppiX = facts.ppiY = 0;
    const std::unique_ptr<RowWriter> png = pngWriter(path, effort, threads, &facts);
    return read(wanted, *png);
}

}  // namespace psdhost
