// What a host learns of a document before any pixel work, in one answer
// for every host and every use (describing it, loading it): fltInfo and
// the front matter's map of what precedes the image, the limits, which
// channel is transparency and how its colours are stored, whether the
// document holds a real composite image, or why it is refused.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/document/document_transparency.h"
#include "host/document/front_matter.h"
#include "host/rows/picture_facts.h"
#include "host/document/document_limits.h"
#include "host/colour/matte_detection.h"
#include "host/layers/layer_record.h"
#include "host/load/psd_document.h"
#include "host/document/refusal.h"
#include "host/rows/row_format.h"

namespace psdhost {

struct Description {
    DocumentInfo document;       // fltInfo's record and the header
    std::string colourMode;      // "RGB", "CMYK", ...: known whenever the header could be read
    RowFormat rows;              // the kind, size and depth of the rows a load delivers (no palette)
    std::vector<Rgb> palette;    // an indexed document's colour table, from the front matter
    Transparency transparency;   // which channel, if any, or saved selections
    bool transparent = false;    // the rows carry transparency (RGBA whose fourth channel is it)
    bool colourChecked = false;  // storedColours was worked out (it costs a pass over the rows)
    StoredColours storedColours = StoredColours::OverWhite;
    bool hasComposite = true;    // false: the merged image is a placeholder
    bool drawnFromLayers = false;  // the rows are drawn from the layers, not the merged image
    // The layer section, once it was read for this document: read once,
    // whoever asks (the drawing, a layer's choice).
    std::shared_ptr<const LayerSection> layerSection;
    PictureFacts facts;          // the picture's profile and resolution
    bool documentProfile = false;     // the document embeds a profile, kept in the picture or not
    std::string documentProfileName;  // its description
    size_t documentProfileSize = 0;   // its bytes
    // A CMYK document's colours go through the press profile (the
    // document's cmykProfile), its own being missing or unusable.
    bool pressProfile = false;
    std::string pressProfileName;  // its description
    std::vector<std::string> notes;  // what a user should hear: placeholders, transparency left out
    // How the colours become the rows' where they are not the document's
    // own ("CMYK, converted to sRGB through its profile 'X'"), one of the
    // notes; empty where they are.
    std::string conversion;
    // false: the row-length table was longer than a description reads, so
    // whether the file holds every packed row is left to the read.
    bool packedRowsExamined = true;
};

struct Opened {
    Refusal refusal = Refusal::None;
    LimitHit limit = LimitHit::None;  // which limit, for a refusal by the limits
    std::string why;  // one line: "refused: ..." or "cannot read the document: ..."
    Description description;
    bool ok() const { return refusal == Refusal::None; }
};

// What a conversion writes of a document as PNG: its colours ("bitmap",
// "grey", "grey+alpha", "indexed", "rgb", "rgba") and bits a sample (1, 8
// or 16).
struct Picture {
    const char *colour;
    int bits;
};
Picture pictureOf(const Description &d);

// The picture in words, as info says it: "RGB with alpha", "greyscale (its
// first channel)", "RGB (from CMYK)".
std::string pictureText(const Description &d);

// checkColours: also work out how transparent colours are stored, a pass
// over the rows that only transparent documents pay for. The front matter
// is read here, as far as reach says, or given by a caller that read it
// already.
Opened openDocument(const FilterLibrary &lib, const std::string &path, const Limits &limits, Reach reach,
                    bool checkColours);
Opened openDocument(const FilterLibrary &lib, const std::string &path, const FrontMatter &front, const Limits &limits,
                    bool checkColours);

// The same pass for a document opened without it, once the caller knows
// its transparency will be delivered; nothing for one without.
void examineStoredColours(const FilterLibrary &lib, const std::string &path, Description &d);

}  // namespace psdhost
