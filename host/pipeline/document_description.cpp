#include "host/pipeline/document_description.h"

#include "host/pipeline/drawn_rows.h"

#include <algorithm>

#include "host/colour/colour_to_srgb.h"
#include "host/document/front_matter.h"
#include "host/colour/icc_profile.h"
#include "host/colour/press_profile.h"
#include "host/load/merged_image_reader.h"
#include "host/colour/srgb_writer.h"
#include "host/load/status_text.h"
#include "host/load/stored_colours.h"

namespace psdhost {

namespace {

Opened refused(Refusal kind, const std::string &why) {
    Opened o;
    o.refusal = kind;
    o.why = why;
    return o;
}

Opened refused(Opened o, Refusal kind, const std::string &why) {
    o.refusal = kind;
    o.why = why;
    return o;
}

// What the header alone refuses: not a document, a large one, a colour mode
// the filter does not read. Empty for a document the filter may describe.
Opened headerRefusal(const DocumentHeader &h) {
    if (!psd::hasPsdSignature(h)) return refused(Refusal::NotADocument, "cannot read the document: not a Photoshop document");
    if (h.version != 1 && h.version != psd::kLargeDocumentVersion)
        return refused(Refusal::NotADocument,
                       "cannot read the document: a Photoshop document of version " +
                           std::to_string(static_cast<uint16_t>(h.version)) +
                           ", which this filter does not read");
    const bool readHere = kindReadByTheLibrary(h) && (h.mode != psd::PSD_MODE_LAB || colourConversionAvailable());
    if (h.mode > psd::PSD_MODE_RGB && !readHere)
        return refused(Refusal::ColourMode, "refused: a " + colourModeName(h.mode) + " document (" +
                                                counted(h.channels, "channel") + " of " + counted(h.depth, "bit") +
                                                "), a colour mode this filter does not read");
    return Opened{};
}

bool beginsAsDocument(const FrontMatter &front) {
    const size_t n = std::min<size_t>(front.prefixLength, psd::kSignatureSize);
    return n > 0 && std::equal(front.prefix, front.prefix + n, psd::kDocumentSignature);
}

// Whether the file holds the rows of the first `channels` channels: a
// transparency channel read beside the colours (grey's second, CMYK's
// fifth) is read only where it does, as the check of the colours' own
// channels does not ask.
bool channelsInFile(const FrontMatter &front, int64_t channels) {
    const DocumentHeader &h = front.header;
    // Where a description did not read that far, the channel is taken to be
    // there, as a load then finds out.
    if (h.compression != psd::PSD_COMPRESSION_RAW) return packedRowsOf(front, channels) != PackedRows::PastTheEnd;
    const int64_t plane = int64_t{h.height} * psd::channelRowLength(h.depth, h.width);
    return h.dataStart + channels * plane <= h.fileSize;
}

RowFormat rowsOf(const DocumentInfo &d) {
    return rowsOfDepth(d.info.bitsPerPixel, d.info.width, d.info.height, d.header.mode == psd::PSD_MODE_INDEXED);
}

// Whether the picture a document's rows make is grey: grey, bitmap,
// duotone and multichannel documents (their first channel), and indexed
// ones with the grey palette where the filter loads them (the toolkit
// gives such a palette as grey; the library's own reader keeps it).
bool pictureIsGrey(const Description &d) {
    return samplesAreGrey(d.rows.kind) || (d.rows.kind == ImageKind::Indexed && isGreyRamp(d.palette) &&
                                           !readByTheLibrary(d.document.header));
}

// A profile is data from a file: one that cannot be read, or one that does
// not describe the picture's colours, is left out with a note. Lab and
// CMYK documents' profiles are checked where their colours are converted.
void takeFacts(const FrontMatter &front, Description &d) {
    PictureFacts &f = d.facts;
    f.ppiX = front.ppiX;
    f.ppiY = front.ppiY;
    f.resolutionUnit = front.resolutionUnit;
    if (front.iccProfileTooLarge) d.notes.push_back("its embedded colour profile is too large to be kept: left out");
    if (front.iccProfile.empty()) return;
    const std::vector<uint8_t> profile = withoutTrailingBytes(front.iccProfile);
    const IccFacts icc = iccFactsOf(profile);
    d.documentProfile = true;
    d.documentProfileName = icc.description;
    d.documentProfileSize = profile.size();
    const int16_t mode = front.header.mode;
    if (mode == psd::PSD_MODE_CMYK || mode == psd::PSD_MODE_LAB) {
        f.iccProfile = profile;
        f.profileName = icc.description;
        return;
    }
    const bool grey = pictureIsGrey(d);
    const std::string unfit = profileUnfitFor(profile, grey);
    if (!unfit.empty()) {
        d.notes.push_back("its embedded colour profile " + unfit + ": left out");
        return;
    }
    f.iccProfile = profile;
    f.profileName = icc.description;
    f.srgb = isStandardSrgb(profile, icc);
    f.checked = true;
    f.checkedGrey = grey;
}

// Lab, CMYK and 32-bit documents come out in sRGB, whatever profile they
// carry (a 32-bit document's is the linear one its light is in); a CMYK
// document's own profile, where one fits, is what its colours are
// converted through.
void takeFactsOf(const FrontMatter &front, Description &d) {
    takeFacts(front, d);
    if (front.header.mode == psd::PSD_MODE_CMYK && cmykProfileUsable(d.facts.iccProfile, front.header.depth))
        d.document.cmykProfile = d.facts.iccProfile;
    // What comes out is in no profile of the document's: sRGB, as viewers
    // take untagged pictures.
    const int16_t mode = front.header.mode;
    if (mode == psd::PSD_MODE_LAB || mode == psd::PSD_MODE_CMYK || front.header.depth == 32)
        d.facts = convertedToSrgb(d.facts);
}

// Why a CMYK document's own profile is not what its colours go through,
// with the words that join it to what they go through.
std::string withoutItsProfile(const FrontMatter &front) {
    if (front.iccProfile.empty()) return ", the document having no profile";
    return colourConversionAvailable() ? ": LittleCMS cannot use its colour profile"
                                       : ": this build has no colour management for its profile";
}

std::string quotedName(const std::string &name) { return name.empty() ? std::string() : " '" + name + "'"; }

// How a CMYK document's colours become RGB, and why not otherwise.
std::string cmykNote(const FrontMatter &front, const Description &d) {
    if (d.pressProfile)
        return "CMYK, converted to sRGB through the press profile" + quotedName(d.pressProfileName) +
               withoutItsProfile(front);
    if (!d.document.cmykProfile.empty())
        return "CMYK, converted to sRGB through its profile" + quotedName(iccFactsOf(d.document.cmykProfile).description);
    return "CMYK, converted to RGB by (1 - c)(1 - k)" + withoutItsProfile(front);
}

// A CMYK document without a usable profile of its own goes through the
// press profile the limits' choice names; a named one that cannot be used
// refuses the read, as a mistaken argument.
std::string takePressProfile(const FrontMatter &front, const Limits &limits, Description &d) {
    if (front.header.mode != psd::PSD_MODE_CMYK || !d.document.cmykProfile.empty()) return "";
    PressProfile press = pressProfileOf(limits.cmyk, front.header.depth);
    if (!press.problem.empty()) return press.problem;
    d.pressProfile = !press.bytes.empty();
    d.pressProfileName = press.name;
    d.document.cmykProfile = std::move(press.bytes);
    return "";
}

// The notes, and the facts they speak of; a problem with the limits'
// choices, where there is one.
std::string addNotes(const FrontMatter &front, const Limits &limits, Description &d) {
    const DocumentHeader &h = d.document.header;
    if ((h.mode == psd::PSD_MODE_RGB && d.transparency.channel > 3) ||
        (h.mode == psd::PSD_MODE_CMYK && d.transparency.channel > 4))
        d.notes.push_back("transparency is in channel " + std::to_string(d.transparency.channel) +
                          ", which is not delivered: written without it");
    if (h.depth == 32) d.conversion = "32-bit linear light, encoded as sRGB in 16-bit samples: light beyond white is clipped";
    if (h.mode == psd::PSD_MODE_DUOTONE) d.conversion = "a duotone document: its grey, the inks not applied";
    if (h.mode == psd::PSD_MODE_MULTICHANNEL) d.conversion = "a multichannel document: its first channel, as grey";
    if (h.mode == psd::PSD_MODE_LAB) d.conversion = "Lab colours, converted to sRGB";
    if (h.mode == psd::PSD_MODE_GRAYSCALE && h.channels >= 2 && d.transparency.channel > 1)
        d.notes.push_back("transparency is in channel " + std::to_string(d.transparency.channel) +
                          ", which is not delivered: written without it");
    const bool alphaMissing = (h.mode == psd::PSD_MODE_GRAYSCALE && d.transparency.channel == 1 && !d.document.greyAlpha &&
                               readByTheLibrary(h)) ||
                              (h.mode == psd::PSD_MODE_CMYK && d.transparency.channel == 4 && !d.document.cmykAlpha);
    if (alphaMissing)
        d.notes.push_back("transparency is in channel " + std::to_string(d.transparency.channel) +
                          ", whose rows the file does not hold: written without it");
    d.hasComposite = front.savedWithComposite;
    takeFactsOf(front, d);
    const std::string problem = takePressProfile(front, limits, d);
    if (!problem.empty()) return problem;
    if (h.mode == psd::PSD_MODE_CMYK) d.conversion = cmykNote(front, d);
    if (!d.conversion.empty()) d.notes.insert(d.notes.begin(), d.conversion);
    if (!d.hasComposite && d.drawnFromLayers)
        d.notes.push_back("saved without a composite image: drawn from its layers");
    else if (!d.hasComposite)
        d.notes.push_back("saved without a composite image: this is the placeholder the document holds");
    if (!d.packedRowsExamined)
        d.notes.push_back("whether the file holds every packed row is not examined: its row-length table is longer "
                          "than a description reads, and a read checks it whole");
    return "";
}

}  // namespace

Opened openDocument(const FilterLibrary &lib, const std::string &path, const Limits &limits, Reach reach,
                    bool checkColours) {
    return openDocument(lib, path, readFrontMatter(path, reach), limits, checkColours);
}

Opened openDocument(const FilterLibrary &lib, const std::string &path, const FrontMatter &front, const Limits &limits,
                    bool checkColours) {
    if (!front.problem.empty()) return refused(Refusal::CannotOpen, front.problem);
    Opened o;
    Description &d = o.description;
    // The filter describes the documents of its contract; the library, a
    // large document's front matter as fltInfo would.
    d.document = readByTheLibrary(front.header) ? describeLargeDocument(front) : describeDocument(lib, path);
    // What the front matter says, whatever the filter said: a refusal by the
    // header names what the filter would only call an error.
    d.document.header = front.header;
    d.document.headerRead = front.complete;
    const DocumentHeader &header = d.document.header;
    // A file too short for a header is a document cut short only where
    // what it holds begins as one: an empty file is no document.
    if (header.fileSize < psd::kHeaderSize && !beginsAsDocument(front))
        return refused(o, Refusal::NotADocument, "cannot read the document: not a Photoshop document");
    if (header.fileSize >= psd::kHeaderSize) {
        if (psd::hasPsdSignature(header)) d.colourMode = colourModeName(header.mode);
        Opened byHeader = headerRefusal(header);
        if (!byHeader.ok()) return refused(o, byHeader.refusal, byHeader.why);
    }
    if (d.document.status == FLT_ERR_OPEN) return refused(o, Refusal::CannotOpen, "cannot open it for reading");
    if (d.document.status != FLT_SUCCESS)
        return refused(o, Refusal::Damaged, failureOf("cannot read the document", d.document.status));
    if (!d.document.headerRead)
        return refused(o, Refusal::Damaged, "cannot read the document: the file ends before its image data");
    Refusal kind = Refusal::None;
    const std::string refusal = documentRefusal(header, d.document.info, limits, kind, o.limit);
    if (!refusal.empty()) return refused(o, kind, "refused: " + refusal);
    // The filter takes an indexed document's colour table from byte 30,
    // whatever the colour data's length says.
    const int64_t tableEnd = int64_t{psd::kColorTableOffset} + psd::kColorTableSize;
    if (header.mode == psd::PSD_MODE_INDEXED && !readByTheLibrary(header) && header.fileSize < tableEnd)
        return refused(o, Refusal::Damaged,
                       "cannot read the document: the file ends at byte " + std::to_string(header.fileSize) +
                           ", before the end of the colour table the filter reads at byte " + std::to_string(tableEnd));
    const PackedRows packed = header.compression == psd::PSD_COMPRESSION_RAW
                                  ? PackedRows::InFile
                                  : packedRowsOf(front, channelsRead(header, d.document.info.bitsPerPixel));
    if (packed == PackedRows::PastTheEnd)
        return refused(o, Refusal::Damaged,
                       "cannot read the document: its row-length table claims packed rows past the file's end at byte " +
                           std::to_string(header.fileSize));
    d.packedRowsExamined = packed != PackedRows::NotExamined;
    d.rows = rowsOf(d.document);
    d.palette = front.palette;
    d.transparency = transparencyOf(front);
    // A grey document's transparency is its second channel, read with it,
    // where the file holds its rows.
    if (d.rows.kind == ImageKind::Grey && d.rows.bitDepth >= 8 && d.transparency.channel == 1 &&
        readByTheLibrary(header) && channelsInFile(front, 2)) {
        d.rows.kind = ImageKind::GreyAlpha;
        d.document.greyAlpha = true;
    }
    // A CMYK document's transparency is its fifth channel, read with it,
    // where the file holds its rows.
    if (header.mode == psd::PSD_MODE_CMYK && d.transparency.channel == 4 && channelsInFile(front, kMaxChannelsRead)) {
        d.rows.kind = ImageKind::Rgba;
        d.document.cmykAlpha = true;
    }
    d.transparent = (d.rows.kind == ImageKind::Rgba && d.transparency.channel == 3) || d.rows.kind == ImageKind::GreyAlpha ||
                    d.document.cmykAlpha;
    // A document saved without a composite is drawn from its layers, where
    // they can be drawn.
    std::string undrawable;
    if (!front.savedWithComposite && drawableFromItsLayers(path, d, undrawable)) drawFromLayersInstead(d);
    if (checkColours) examineStoredColours(lib, path, d);
    const std::string problem = addNotes(front, limits, d);
    if (!problem.empty()) return refused(o, Refusal::BadArgument, problem);
    return o;
}

Picture pictureOf(const Description &d) {
    switch (d.rows.kind) {
    case ImageKind::Bitmap: return {"bitmap", 1};
    case ImageKind::Grey: return {"grey", d.rows.bitDepth};
    case ImageKind::GreyAlpha: return {"grey+alpha", d.rows.bitDepth};
    case ImageKind::Indexed: return {pictureIsGrey(d) ? "grey" : "indexed", 8};
    case ImageKind::Rgb: return {"rgb", d.rows.bitDepth};
    // A fourth channel that is no transparency is not written.
    case ImageKind::Rgba: return {d.transparent ? "rgba" : "rgb", d.rows.bitDepth};
    }
    return {"rgb", 8};
}

std::string pictureText(const Description &d) {
    const std::string colour = pictureOf(d).colour;
    std::string text = colour == "bitmap"       ? "bitmap"
                       : colour == "grey"       ? "greyscale"
                       : colour == "grey+alpha" ? "greyscale with alpha"
                       : colour == "indexed"    ? "indexed"
                       : colour == "rgba"       ? "RGB with alpha"
                                                : "RGB";
    switch (d.document.header.mode) {
    case psd::PSD_MODE_MULTICHANNEL: return text + " (its first channel)";
    case psd::PSD_MODE_LAB: return text + " (from Lab)";
    case psd::PSD_MODE_CMYK: return text + " (from CMYK)";
    default: return text;
    }
}

void examineStoredColours(const FilterLibrary &lib, const std::string &path, Description &d) {
    if (!d.transparent || d.drawnFromLayers) return;
    d.storedColours = storedColoursOf(lib, path, d.document);
    d.colourChecked = true;
}

}  // namespace psdhost
