/*
 * Admits RGB and grey documents of 8, 16 or 32 bits and turns such a header into the rows' format;
 * a drawing checks the first before it asks for the second.
 */
#include "host/compositing/drawing_format.h"

#include "psd/format.h"

namespace psdhost {

bool drawableFromLayers(const DocumentHeader &h, std::string &why) {
    if (h.mode != psd::PSD_MODE_RGB && h.mode != psd::PSD_MODE_GRAYSCALE) {
        why = colourModeName(h.mode) + " documents are not drawn from their layers";
        return false;
    }
    if (h.depth != 8 && h.depth != 16 && h.depth != 32) {
        why = std::to_string(h.depth) + "-bit documents are not drawn from their layers";
        return false;
    }
    return true;
}

RowFormat formatOfDrawing(const DocumentHeader &h) {
    RowFormat f;
    f.width = h.width;
    f.height = h.height;
    // Grey is the only other mode let through above, so the rest is RGB.
    f.kind = h.mode == psd::PSD_MODE_GRAYSCALE ? ImageKind::GreyAlpha : ImageKind::Rgba;
    f.bitDepth = h.depth == 8 ? 8 : 16;
    // 32-bit light, encoded into 16 bits: the white matte lies in the light.
    f.linearLight = h.depth == 32;
    return f;
}

}  // namespace psdhost
