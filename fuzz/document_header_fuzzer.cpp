// Arbitrary bytes as a document, read as the host library reads what lies
// before the image data: the header, the section lengths, the image
// resources (alpha identifiers, version information) and the layer
// section's marks of transparency. Every reading stays inside the file and
// the sections' lengths, and ends.
#include "fuzz/input_file.h"
#include "host/document_header.h"
#include "host/document_transparency.h"
#include "host/image_resources.h"
#include "host/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::writeInput(data, size)) return 0;
    psdhost::DocumentHeader header;
    std::string why;
    const bool read = psdhost::readDocumentHeader(fuzz::inputPath(), header, why);
    (void)psdhost::colourModeName(header.mode);
    if (!read) return 0;
    (void)psdhost::transparencyOf(fuzz::inputPath(), header);
    (void)psdhost::savedWithComposite(fuzz::inputPath(), header);
    // What a filter could report for such a header: every depth it delivers.
    for (int32_t bitsPerPixel : {1, 8, 16, 24, 32, 48}) {
        FltFileInfo info{};
        info.width = header.width;
        info.height = header.height;
        info.bitsPerPixel = bitsPerPixel;
        psdhost::Refusal kind = psdhost::Refusal::None;
        psdhost::LimitHit hit = psdhost::LimitHit::None;
        (void)psdhost::documentRefusal(header, info, psdhost::Limits{}, kind, hit);
    }
    return 0;
}
