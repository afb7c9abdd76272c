/*
 * Reads a document's fixed fields and finds its sections by hopping from one length field to the
 * next, without reading their contents. The first 30 bytes hold the fixed fields and the colour
 * data's length; each later position depends on the length before it, so one unreadable length
 * ends the chain. The two naming functions then put the colour mode into words.
 */
#include "host/document_header.h"

#include <cstring>

#include "host/big_endian.h"
#include "host/buffered_file.h"

namespace psdhost {

namespace {

// Reads a 4-byte section length at position and returns where the section
// ends; -1 when the length cannot be read.
int64_t skipSection(BufferedFile &file, int64_t position) {
    uint8_t raw[4];
    if (!file.seek(static_cast<uint64_t>(position)) || !file.read(raw, 4)) return -1;
    return position + 4 + int64_t{be32(raw)};
}

}  // namespace

bool readDocumentHeader(const std::string &path, DocumentHeader &h, std::string &why) {
    BufferedFile file;
    if (!file.open(path, "rb", why)) return false;
    uint8_t raw[30];
    if (!file.read(raw, sizeof raw)) {
        why = "the file ends inside the document header";
        return false;
    }
    // A wrong signature does not fail the read: it is only recorded, so a true return does not
    // mean the file is a document.
    h.signature = std::memcmp(raw, "8BPS", 4) == 0;
    h.version = be16(raw + 4);
    h.channels = static_cast<int16_t>(be16(raw + 12));
    h.height = static_cast<int32_t>(be32(raw + 14));
    h.width = static_cast<int32_t>(be32(raw + 18));
    h.depth = static_cast<int16_t>(be16(raw + 22));
    h.mode = static_cast<int16_t>(be16(raw + 24));
    h.fileSize = file.size();
    // The colour data's length is the header's last field; the resources
    // and layer sections follow it, each behind its own length.
    const int64_t resources = 30 + int64_t{be32(raw + 26)};
    const int64_t layers = skipSection(file, resources);
    const int64_t compression = layers < 0 ? -1 : skipSection(file, layers);
    // Each start lies past its section's 4-byte length: with 768 bytes of colour data, the
    // resources' length is at 798 and their body at 802.
    h.resourcesStart = resources + 4;
    h.resourcesEnd = h.layersStart = layers + 4;
    h.layersEnd = compression;
    uint8_t word[2];
    // The fields above are already set when this fails; layersEnd is then -1 if a section length
    // could not be read.
    if (compression < 0 || !file.seek(static_cast<uint64_t>(compression)) || !file.read(word, 2)) {
        why = "the file ends before the image data";
        return false;
    }
    h.compression = be16(word);
    h.dataStart = compression + 2;
    return true;
}

std::string colourModeName(int16_t mode) {
    switch (mode) {
    case 0: return "bitmap";
    case 1: return "greyscale";
    case 2: return "indexed";
    case 3: return "RGB";
    case 4: return "CMYK";
    case 7: return "multichannel";
    case 8: return "duotone";
    case 9: return "Lab";
    default: return "colour mode " + std::to_string(mode);
    }
}

const char *colourKindOf(const DocumentHeader &h) {
    switch (h.mode) {
    case 0: return "bitmap";
    case 1:
    case 8: return "greyscale";
    case 2: return "indexed";
    case 3: return h.channels >= 4 ? "RGB with alpha" : "RGB";
    default: return "colours unknown";
    }
}

}  // namespace psdhost
