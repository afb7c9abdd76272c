#include "host/layers/layer_load.h"

#include <new>

#include "host/layers/layer_channels.h"
#include "host/load/planes_to_rows.h"
#include "psd/format.h"

namespace psdhost {

namespace {

// The colour channels of a layer of the mode; 0 where layers of the mode
// are not read (bitmap, indexed and multichannel documents have none).
int coloursOfMode(int16_t mode) {
    switch (mode) {
    case psd::PSD_MODE_RGB:
    case psd::PSD_MODE_LAB: return 3;
    case psd::PSD_MODE_CMYK: return 4;
    case psd::PSD_MODE_GRAYSCALE:
    case psd::PSD_MODE_DUOTONE: return 1;
    default: return 0;
    }
}

// Bits a pixel of the rows of a layer with alpha, as the merged image's
// rows of the mode and depth are (Lab as 8-bit RGB, CMYK as RGB of its
// depth, 32-bit light in 16 bits).
int32_t bitsPerPixelOfLayer(int16_t mode, int16_t depth) {
    if (mode == psd::PSD_MODE_CMYK) return depth == 16 ? 48 : 24;
    if (mode == psd::PSD_MODE_LAB) return 24;
    if (coloursOfMode(mode) == 1) return depth == 8 ? 8 : 16;
    return depth == 8 ? 32 : 64;
}

}  // namespace

bool layerHasPixels(const Layer &layer, std::string &why) {
    if (layer.kind == LayerKind::Group) {
        why = "it is a group";
        return false;
    }
    if (layer.bounds.width() == 0 || layer.bounds.height() == 0) {
        why = "it has no pixels of its own (its bounds are empty)";
        return false;
    }
    if (layer.bounds.width() > psd::kLargeDocumentSideLimit || layer.bounds.height() > psd::kLargeDocumentSideLimit) {
        why = "its bounds are wider or taller than any document";
        return false;
    }
    if (!layer.channelsInSection) {
        why = "its channels lie past the layer section's end";
        return false;
    }
    return true;
}

bool describeLayer(const DocumentInfo &document, const Layer &layer, DocumentInfo &out, std::string &why) {
    const DocumentHeader &h = document.header;
    const int colours = coloursOfMode(h.mode);
    if (colours == 0) {
        why = "layers of " + colourModeName(h.mode) + " documents are not read";
        return false;
    }
    if (h.depth != 8 && h.depth != 16 && h.depth != 32) {
        why = "layers of " + std::to_string(h.depth) + "-bit documents are not read";
        return false;
    }
    out = document;
    out.header.width = static_cast<int32_t>(layer.bounds.width());
    out.header.height = static_cast<int32_t>(layer.bounds.height());
    out.header.channels = static_cast<int16_t>(colours + 1);
    out.info.width = out.header.width;
    out.info.height = out.header.height;
    out.info.bitsPerPixel = bitsPerPixelOfLayer(h.mode, h.depth);
    out.greyAlpha = colours == 1;
    out.cmykAlpha = h.mode == psd::PSD_MODE_CMYK;
    out.labAlpha = h.mode == psd::PSD_MODE_LAB;
    return true;
}

int32_t loadLayer(const std::string &path, const DocumentInfo &layerDocument, const Layer &layer, bool withMask,
                  RowWriter &writer, std::string &why) {
    try {
        LayerChannelRows channels(path, layerDocument.header, layer, layerDocument.header.channels - 1, withMask);
        const int32_t status = loadChannelRows(channels, layerDocument, writer, why);
        if (status == FLT_ERR_READ && !channels.problem().empty()) why = channels.problem();
        return status;
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NOMEM;
    }
}

}  // namespace psdhost
