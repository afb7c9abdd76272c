// What a conversion refuses before any pixel work, so that a hostile or
// mistaken file costs a header's reading and nothing more.
#pragma once

#include <cstdint>
#include <string>

#include "filter/flt.h"
#include "host/colour/press_profile.h"
#include "host/document/document_header.h"
#include "host/document/refusal.h"
#include "host/rows/row_format.h"

namespace psdhost {

struct Limits {
    // Pixels a conversion will produce; 0 lifts the limit. 256 megapixels
    // (16,384 x 16,384) is above any camera's or scanner's picture and
    // below what a small file can expand to (a packed 30,000 x 30,000
    // document of one colour is 2 MB, its picture 900 million pixels).
    uint64_t maxPixels = uint64_t{1} << 28;
    // Version-1 documents hold at most 30,000 pixels a side; readers of the
    // format refuse larger ones.
    bool allowOversize = false;
    // Not a limit, but a choice every description and read takes with
    // them, as the limits travel through every call: the press profile of
    // CMYK documents without a usable one of their own.
    CmykChoice cmyk;
};

constexpr int32_t kDocumentSideLimit = 30000;

// Which limit refused an image, so that each host can say how its user
// lifts it (psdtool's options, Python's arguments).
enum class LimitHit { None, Side, Pixels };

// An empty string when the document may be loaded; otherwise one line
// saying what its header claims and why that cannot be loaded, and its kind.
std::string documentRefusal(const DocumentHeader &header, const FltFileInfo &info, const Limits &limits,
                            Refusal &kind, LimitHit &hit);

// The same for an image about to be produced from a PNG or Netpbm file, or
// written as a document.
std::string imageRefusal(const RowFormat &format, bool toDocument, const Limits &limits, LimitHit *hit = nullptr);

// The channels a load reads, as the filter places them: for 8-, 24- and
// 32-bit targets as many as both the document and a pixel's bytes hold,
// for the others channel 0 alone; three for 16-bit RGB (48 or 64 bits a
// pixel), which the library reads itself.
int64_t channelsRead(const DocumentHeader &h, int32_t bitsPerPixel);

// "1 channel", "3 channels": a count with its noun.
std::string counted(int64_t count, const char *noun);

// The padded row a host hands the filter, or -1 when 32 bits cannot hold it.
int32_t hostRowBytes(int32_t width, int32_t bitsPerPixel);

}  // namespace psdhost
