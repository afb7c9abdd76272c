/*
 * Turns a header's colour mode number into words for messages; a number with no case here still
 * gives readable text, so 12 becomes "colour mode 12" and never an empty string.
 */
#include "host/document/document_header.h"

#include "psd/format.h"

namespace psdhost {

std::string colourModeName(int16_t mode) {
    switch (mode) {
    case psd::PSD_MODE_BITMAP: return "bitmap";
    case psd::PSD_MODE_GRAYSCALE: return "greyscale";
    case psd::PSD_MODE_INDEXED: return "indexed";
    case psd::PSD_MODE_RGB: return "RGB";
    case psd::PSD_MODE_CMYK: return "CMYK";
    case psd::PSD_MODE_MULTICHANNEL: return "multichannel";
    case psd::PSD_MODE_DUOTONE: return "duotone";
    case psd::PSD_MODE_LAB: return "Lab";
    default: return "colour mode " + std::to_string(mode);
    }
}

}  // namespace psdhost
