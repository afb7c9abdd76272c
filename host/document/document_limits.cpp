/*
 * Decides from a header's numbers alone whether a document may be loaded, or an image produced,
 * and words the reason when it may not. A document passes three stages in a fixed order: whether
 * its mode, depth and channels can be delivered, whether its size is within the limits, and
 * whether the file is long enough for its image data. The first failure ends the check, and an
 * empty string means there was none. The last stage's arithmetic relies on the earlier ones having
 * passed.
 */
#include "host/document/document_limits.h"

#include "psd/format.h"

#include <algorithm>

namespace psdhost {

namespace {

// The opening of a refusal line; callers append the rest of the sentence.
std::string claim(int64_t width, int64_t height) {
    return "its header claims " + std::to_string(width) + " x " + std::to_string(height);
}

// The library's own words: each host adds how its user lifts a limit.
std::string sizeRefusal(int64_t width, int64_t height, bool document, const Limits &limits, LimitHit &hit,
                        bool large = false) {
    // Cleared first, so a refusal no limit caused, such as an image with no pixels, reports None
    // and no host offers an option to lift it.
    hit = LimitHit::None;
    if (width <= 0 || height <= 0) return claim(width, height) + " pixels: an image with no pixels";
    const int64_t side = large ? psd::kLargeDocumentSideLimit : kDocumentSideLimit;
    if (document && !limits.allowOversize && (width > side || height > side)) {
        hit = LimitHit::Side;
        return claim(width, height) + (large ? " pixels, beyond the 300,000 a side of a large document"
                                             : " pixels, beyond the 30,000 a side of a version-1 document");
    }
    // Both sides are positive here, so the casts keep their values. A document of 30,000 x 30,000
    // passes the side check, yet its 900,000,000 pixels exceed the default 268,435,456 and are
    // refused here.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (limits.maxPixels != 0 && pixels > limits.maxPixels) {
        hit = LimitHit::Pixels;
        return claim(width, height) + " pixels, " + std::to_string(pixels) + " in all, more than the limit of " +
               std::to_string(limits.maxPixels);
    }
    return "";
}

std::string dataRefusal(const DocumentHeader &h, const FltFileInfo &info) {
    // The sections may claim to end past the file, which would make this negative; it then counts
    // as no data.
    const int64_t held = std::max<int64_t>(0, h.fileSize - h.dataStart);
    // Called after the host row was found to fit 32 bits: the channels read
    // times their row length is at most that row (below 2^31), and the
    // height below 2^31, so the products below stay under 2^62.
    if (h.compression == 0) {
        const int64_t channels = channelsRead(h, info.bitsPerPixel);
        // Raw rows are whole bytes, so the bits are rounded up: 10 pixels of 1 bit take (10 + 7) /
        // 8 = 2 bytes.
        const int64_t plane = int64_t{h.height} * ((int64_t{h.depth} * h.width + 7) / 8);
        if (channels * plane > held)
            return claim(h.width, h.height) + " with " + counted(channels, "raw channel plane") + " of " +
                   std::to_string(plane) + " bytes, but the file holds " +
                   std::to_string(held) + " bytes of image data";
        return "";
    }
    // The table has an entry for each row of every channel, including channels the load ignores: 3
    // channels of 100 rows at 2 bytes an entry take 600 bytes. Only the table is measured here,
    // not the packed rows behind it.
    const int64_t table = psd::rowLengthEntryBytes(h.version) * std::max<int64_t>(1, h.channels) * int64_t{h.height};
    if (table > held)
        return claim(h.width, h.height) + " in " + counted(std::max<int64_t>(1, h.channels), "packed channel") +
               ", whose row-length table of " + std::to_string(table) +
               " bytes is longer than the file's " + std::to_string(held) + " bytes of image data";
    return "";
}

}  // namespace

std::string counted(int64_t count, const char *noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

int64_t channelsRead(const DocumentHeader &h, int32_t bitsPerPixel) {
    if (h.mode == psd::PSD_MODE_CMYK) return 4;  // read by the library itself, into RGB
    if (bitsPerPixel == 48) return 3;  // 16-bit RGB, read by the library itself
    if (bitsPerPixel == 64) return 4;  // and with a fourth channel
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return 1;
    // The smaller of what the document has and what a pixel holds, but at least one: at 24 bits, 4
    // channels give 3 and 2 give 2.
    return std::max<int64_t>(1, std::min<int64_t>(h.channels, bitsPerPixel / 8));
}

int32_t hostRowBytes(int32_t width, int32_t bitsPerPixel) {
    // Widened before multiplying so the product cannot wrap, then rounded up to four bytes: 10
    // pixels of 24 bits are 240 bits, 8 words, 32 bytes.
    const int64_t bytes = (int64_t{width} * bitsPerPixel + 31) / 32 * 4;
    return bytes < 0 || bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

std::string documentRefusal(const DocumentHeader &h, const FltFileInfo &info, const Limits &limits, Refusal &kind,
                            LimitHit &hit) {
    hit = LimitHit::None;
    // The kind is set ahead of each group of checks, so every early return below carries the right
    // one.
    kind = Refusal::Unsupported;
    const int32_t bpp = info.bitsPerPixel;
    // 32-bit light, of grey and RGB documents, comes as 16-bit samples.
    const bool deepLight = h.depth == 32 && (h.mode == psd::PSD_MODE_GRAYSCALE || h.mode == psd::PSD_MODE_RGB);
    // These are accepted whatever pixel size info gives, which is why Lab and CMYK stand beside
    // RGB.
    const bool sixteenBitRgb = ((h.mode == psd::PSD_MODE_RGB || h.mode == psd::PSD_MODE_LAB) && h.depth == 16 &&
                                h.channels >= 3) ||
                               (h.mode == psd::PSD_MODE_CMYK && h.depth == 16 && h.channels >= 4);
    const bool delivered = bpp == 1 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 || sixteenBitRgb ||
                           (deepLight && (bpp == 48 || bpp == 64));
    // The depths and channels the format gives each mode: 1-bit channels
    // are a bitmap's alone, a bitmap's are 1-bit and an indexed document's
    // 8-bit, and 32-bit light is grey or RGB of all three.
    if (h.depth == 1 && h.mode != psd::PSD_MODE_BITMAP)
        return "its header claims 1-bit channels in colour mode " + colourModeName(h.mode) +
               "; only bitmap documents have them";
    if ((h.mode == psd::PSD_MODE_BITMAP && h.depth != 1) || (h.mode == psd::PSD_MODE_INDEXED && h.depth != 8))
        return "its header claims " + counted(h.depth, "bit") + " a channel in colour mode " + colourModeName(h.mode) +
               ", which has " + (h.mode == psd::PSD_MODE_BITMAP ? "1" : "8");
    // deepLight looks at mode and depth alone, so the channel count has to be checked separately.
    if (h.depth == 32 && h.mode == psd::PSD_MODE_RGB && h.channels < 3)
        return "its header claims a 32-bit RGB document of " + counted(h.channels, "channel") + "; RGB takes three";
    if (h.mode == psd::PSD_MODE_RGB && h.depth > 8 && h.channels >= 3 && !delivered)
        return "an RGB document of " + std::to_string(h.depth) + " bits a channel, which this filter does not deliver";
    if (h.depth == 32 && !deepLight)
        return "its header claims 32-bit channels in colour mode " + colourModeName(h.mode) +
               "; only greyscale and RGB documents have them";
    if (h.depth != 1 && h.depth != 8 && h.depth != 16 && !deepLight)
        return "its header claims " + std::to_string(h.depth) + " bits a channel; documents of 1, 8, 16 or 32 load";
    if (!delivered)
        return "its header claims " + counted(h.channels, "channel") + " of " + counted(h.depth, "bit") + ", " + std::to_string(bpp) + " bits a pixel, which this filter does not deliver";
    kind = Refusal::Limit;
    std::string why = sizeRefusal(h.width, h.height, true, limits, hit, h.version == psd::kLargeDocumentVersion);
    if (!why.empty()) return why;
    // A row within the side limits fits easily (300,000 pixels of 64 bits are 2,400,000 bytes), so
    // this matters once allowOversize lifts them. It must stay ahead of dataRefusal, whose
    // products count on it.
    if (hostRowBytes(h.width, bpp) < 0)
        return claim(h.width, h.height) + " pixels: a row of " + std::to_string(bpp) +
               "-bit pixels that wide is longer than a host's 32-bit row length";
    kind = Refusal::Damaged;
    why = dataRefusal(h, info);
    // Damaged was assumed before the call; only an empty answer turns it into None.
    if (why.empty()) kind = Refusal::None;
    return why;
}

std::string imageRefusal(const RowFormat &format, bool toDocument, const Limits &limits, LimitHit *hit) {
    LimitHit ignored = LimitHit::None;
    // The large-document flag keeps its default, so an image to be written as a document is held
    // to 30,000 a side. A caller that passes no hit still gets the text.
    return sizeRefusal(format.width, format.height, toDocument, limits, hit != nullptr ? *hit : ignored);
}

}  // namespace psdhost
