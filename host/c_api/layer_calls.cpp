/*
 * Lists a document's layers into a caller's array and reads the rows of a single layer through a
 * callback. Listing works from the front matter and the layer section alone, without the filter
 * library. Reading opens a pipeline, has it choose the layer, describes that layer as if it were a
 * document and only then lets the rows flow. That order matters: the caller's record is filled
 * before the read starts, so it is ready when the first block arrives.
 */
#include "host/c_api/layer_calls.h"

#include <algorithm>
#include <cstring>

#include "host/c_api/read_calls.h"
#include "host/colour/srgb_writer.h"
#include "host/document/front_matter.h"
#include "host/layers/layer_load.h"
#include "host/layers/layer_section.h"
#include "host/load/status_text.h"
#include "host/pipeline/drawn_rows.h"

namespace psdhost {

namespace {

// The smallest record this version fills: every field of 1.4.
constexpr size_t kLayerOf14 = offsetof(PsdhostLayer, channels) + sizeof(int32_t);

// A name cut to the field, before a UTF-8 character that does not fit.
void sayName(const std::string &name, char *field, size_t size) {
    // Example: "abé" is four bytes, and a field of 4 leaves room for three. The byte after the cut
    // is the second half of é, so the cut moves back and the field holds "ab".
    size_t n = std::min(name.size(), size - 1);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    say(name.substr(0, n), field, size);
}

// The caller's size has to be set before this runs, as it bounds the copy at the end.
void fillLayer(const ListedLayer &listed, PsdhostLayer &caller) {
    const Layer &l = *listed.layer;
    PsdhostLayer out;
    std::memset(&out, 0, sizeof out);
    out.size = caller.size;
    out.index = l.index;
    out.parent = l.parent;
    out.depth = listed.depth;
    sayName(l.name, out.name, sizeof out.name);
    // A divider is a record that closes a group, so it is named by its section and not by its
    // layer kind.
    say(l.section == SectionType::BoundingDivider ? "divider" : layerKindName(l.kind), out.kind, sizeof out.kind);
    say(l.blendMode, out.blend_mode, sizeof out.blend_mode);
    out.top = l.bounds.top, out.left = l.bounds.left, out.bottom = l.bounds.bottom, out.right = l.bounds.right;
    out.opacity = l.opacity;
    out.fill_opacity = l.fillOpacity;
    out.visible = l.visible() ? 1 : 0;
    out.clipping = l.clipping ? 1 : 0;
    // Only receives text from layerHasPixels; the listing keeps the answer and drops the text.
    std::string none;
    out.has_pixels = layerHasPixels(l, none) ? 1 : 0;
    out.has_mask = l.userMask.present ? 1 : 0;
    const LayerBounds &m = l.userMask.bounds;
    out.mask_top = m.top, out.mask_left = m.left, out.mask_bottom = m.bottom, out.mask_right = m.right;
    out.mask_default = l.userMask.defaultColour;
    out.has_vector_mask = l.vectorMask ? 1 : 0;
    out.id = l.id;
    out.channels = static_cast<int32_t>(l.channels.size());
    std::memcpy(&caller, &out, std::min<size_t>(caller.size, sizeof out));
}

// The document's layer section, or the refusal of a file that is no
// document whose layers can be read.
int32_t sectionOf(const char *path, LayerSection &section, char *why, size_t whySize) {
    const FrontMatter front = readFrontMatter(path, Reach::Description);
    // A problem in reading the file is told apart from a file that was read but is no complete
    // document, and it is tested first.
    if (!front.problem.empty()) return fail(PSDHOST_CANNOT_OPEN, front.problem, why, whySize);
    if (!front.complete)
        return fail(PSDHOST_NOT_A_DOCUMENT, front.why.empty() ? "not a Photoshop document" : front.why, why, whySize);
    section = readLayerSection(path, front.header);
    return PSDHOST_OK;
}

}  // namespace

int32_t listLayers(const char *path, uint32_t flags, PsdhostLayer *layers, int32_t capacity, int32_t *count,
                   char *why, size_t whySize) {
    if ((flags & ~PSDHOST_LAYERS_EVERY_RECORD) != 0) return fail(PSDHOST_BAD_ARGUMENT, "unknown flags", why, whySize);
    // Only the first record's size is looked at, because it is the stride for the whole array.
    if (capacity < 0 || (capacity > 0 && (layers == nullptr || layers->size < kLayerOf14)))
        return fail(PSDHOST_BAD_ARGUMENT, "no room for layers, or a record whose size is too small for this library",
                    why, whySize);
    // Has to outlive the list below, whose entries point at layers and do not copy them.
    LayerSection section;
    const int32_t status = sectionOf(path, section, why, whySize);
    if (status != PSDHOST_OK) return status;
    std::vector<ListedLayer> listed;
    if ((flags & PSDHOST_LAYERS_EVERY_RECORD) != 0) {
        // Records are taken in the section's order with a depth of 0; the nesting is worked out
        // only for the panel order.
        for (const Layer &l : section.records) listed.push_back({&l, 0});
    } else {
        listed = panelOrder(section);
    }
    *count = static_cast<int32_t>(listed.size());
    // Invariant: record i lies i strides past the first, i < capacity, in
    // the caller's array of capacity records of that stride.
    const size_t stride = capacity > 0 ? layers->size : 0;
    // The count set above is the full number: with 12 layers and a capacity of 5, five records are
    // filled and the count says 12, so the caller can come back with more room.
    for (size_t i = 0; i < listed.size() && i < static_cast<size_t>(capacity); ++i) {
        auto *record = reinterpret_cast<PsdhostLayer *>(reinterpret_cast<uint8_t *>(layers) + i * stride);
        // Set in each record because the caller need only have filled in the first one's size, and
        // fillLayer reads it.
        record->size = static_cast<uint32_t>(stride);
        fillLayer(listed[i], *record);
    }
    // A problem within the layer section does not fail the call: its text goes out beside
    // PSDHOST_OK, with the layers that were found.
    say(section.problem, why, whySize);
    return PSDHOST_OK;
}

int32_t readLayer(PsdhostLibrary &library, const char *path, const PsdhostLimits *limits, int32_t index,
                  uint32_t flags, int32_t blockRows, PsdhostRowsCallback rows, void *user, PsdhostDocument *described,
                  char *why, size_t whySize) {
    Limits l;
    // The mask flag is taken off before the shared check of read arguments and is acted on further
    // down, in withMask.
    const int32_t taken =
        takeReadArguments(limits, flags & ~PSDHOST_READ_WITH_MASK, described, l, why, whySize);
    if (taken != PSDHOST_OK) return taken;
    if (blockRows < 1) return fail(PSDHOST_BAD_ARGUMENT, "a block of fewer than one row", why, whySize);
    DocumentPipeline pipeline(library.filter, path);
    if (!pipeline.open(openChoices(l, 0, Reach::Description, false))) return failedAs(pipeline.failure(), why, whySize);
    // Refused here so that text such as "-1" never reaches chooseLayer.
    if (index < 0) return fail(PSDHOST_BAD_ARGUMENT, "the document has no layer " + std::to_string(index), why, whySize);
    const Layer *layer = pipeline.chooseLayer(std::to_string(index));
    if (layer == nullptr) {
        // A layer that does not exist and one that exists without pixels both come back as null;
        // the stop tells them apart.
        if (pipeline.failure().stop == PipelineStop::NoSuchLayer) return failedAs(pipeline.failure(), why, whySize);
        return fail(PSDHOST_BAD_ARGUMENT,
                    "layer " + std::to_string(pipeline.failure().layer) + " has no pixels to read: " + pipeline.failure().why, why,
                    whySize);
    }
    Description &d = pipeline.description();
    // A layer's transparency is always delivered, 16-bit too.
    const uint32_t readFlags = flags | PSDHOST_READ_ALPHA16;
    keepStoredLight(d, readFlags);
    const bool srgb = convertsToSrgb(d.facts, (flags & PSDHOST_READ_SRGB) != 0);
    // A copy, so that the layer's description can replace the document's while the pipeline keeps
    // its own.
    Opened ofLayer = pipeline.opened();
    ofLayer.description = layerRowsDescription(d, *layer);
    // The record then reports the profile of the converted rows, not the one stored in the
    // document.
    if (srgb) ofLayer.description.facts = convertedToSrgb(d.facts);
    if (described != nullptr) fill(*described, ofLayer, deliveredKindOf(ofLayer.description, readFlags), readFlags);
    RowsWanted wanted = rowsWantedOf(ofLayer.description, readFlags, srgb);
    wanted.layer = layer;
    wanted.withMask = (flags & PSDHOST_READ_WITH_MASK) != 0;
    const std::unique_ptr<Destination> destination = blockDestination(blockRows, rows, user);
    const bool done = pipeline.read(wanted, *destination);
    // Gets the caller's own flags, not readFlags, and the destination as well as the pipeline's
    // failure to settle the status.
    return readEnd(*destination, flags, done, pipeline.failure(), why, whySize);
}

}  // namespace psdhost
