// Arbitrary bytes as a document, read as the host library reads what lies
// before the image data: the front matter (the header, the section
// lengths, the colour table, the image resources, the layer section's
// marks of transparency, the row-length table's extent). Every reading
// stays inside the file and the sections' lengths, and ends.
#include "fuzz/input_file.h"
#include "fuzz/row_check.h"
#include "host/colour/colour_to_srgb.h"
#include "host/document/document_transparency.h"
#include "host/document/front_matter.h"
#include "host/load/banded_load.h"
#include "host/load/merged_image_reader.h"
#include "host/colour/matte.h"
#include "host/document/document_limits.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::writeInput(data, size)) return 0;
    const psdhost::FrontMatter front = psdhost::readFrontMatter(fuzz::inputPath(), psdhost::Reach::Load);
    const psdhost::DocumentHeader &header = front.header;
    (void)psdhost::colourModeName(header.mode);
    if (!front.complete) return 0;
    (void)psdhost::transparencyOf(front);
    // What a description says of the packed rows, it says as a load would.
    const psdhost::FrontMatter described = psdhost::readFrontMatter(fuzz::inputPath(), psdhost::Reach::Description);
    for (int64_t channels = 1; channels <= 5; ++channels) {
        const psdhost::PackedRows seen = psdhost::packedRowsOf(described, channels);
        if (seen != psdhost::PackedRows::NotExamined && seen != psdhost::packedRowsOf(front, channels)) __builtin_trap();
    }
    // The rows of a document the library reads itself (large documents,
    // every depth, channel count and colour mode), within sizes a campaign
    // can afford, through the white matte's removal: a CMYK document's
    // profile, the grey document's alpha, 32-bit light as the description
    // would take them.
    if (psdhost::readByTheLibrary(header) && header.width > 0 && header.width <= 4096 && header.height > 0 &&
        header.height <= 4096) {
        psdhost::DocumentInfo d = psdhost::describeLargeDocument(front);
        d.header = header;
        d.greyAlpha = header.mode == psd::PSD_MODE_GRAYSCALE && header.depth >= 8 && header.channels >= 2 &&
                      psdhost::transparencyOf(front).channel == 1;
        if (header.mode == psd::PSD_MODE_CMYK && psdhost::cmykProfileUsable(front.iccProfile, header.depth)) d.cmykProfile = front.iccProfile;
        fuzz::RowCheck check;
        psdhost::MatteWriter matte(check, psdhost::AlphaHandling::RemoveMatte);
        std::string why;
        (void)psdhost::loadLargeDocument(fuzz::inputPath(), d, matte, why);
    }
    // Bands of rows decoded by threads give what the rows read one after
    // another give: the same rows, the same status. The rows read in turn
    // are the filter's where the front matter placed the channels' rows
    // (the filter's own reading, which the tests hold bands to, reads
    // headers of no channels too).
    const psdhost::DocumentInfo placed = psdhost::describeLargeDocument(front);
    if (header.width > 0 && header.width <= 4096 && header.height > 0 && header.height <= 4096 &&
        header.channels >= 1 && placed.channelData[0] >= 0) {
        psdhost::DocumentInfo d = placed;
        d.header = header;
        psdhost::BandChoices choices;
        choices.workers = 2;
        choices.bandRows = 1 + static_cast<int32_t>(size % 5);
        choices.leastBytes = 0;
        fuzz::RowCheck inBands(true), inTurn(true);
        std::string why;
        const int32_t banded = psdhost::loadInBands(fuzz::inputPath(), d, inBands, why, choices);
        if (banded != psdhost::kNotBanded &&
            (banded != psdhost::loadLargeDocument(fuzz::inputPath(), d, inTurn, why) || !inBands.sameAs(inTurn)))
            __builtin_trap();
    }
    // What a filter could report for such a header: every depth it delivers.
    for (int32_t bitsPerPixel : {1, 8, 16, 24, 32, 48, 64}) {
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
