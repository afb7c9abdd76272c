/*
 * Translates between the records a C caller holds and the library's own types. Limits come in
 * through limitsFrom before any work starts; results go out through fill, which builds a complete
 * document record on the stack and then copies back as many bytes as the caller's size allows.
 * That size is the caller's own statement and has to be set before the call, with fitsDocument
 * passed before fill runs. The code functions choose the numbers that go into the record, and
 * nothing is kept between calls.
 */
#include "host/c_api/c_records.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace psdhost {

void say(const std::string &text, char *why, size_t size) {
    if (why == nullptr || size == 0) return;
    // One byte is kept for the closing zero: "abcdef" into a buffer of 4 gives "abc".
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(why, text.data(), n);
    why[n] = '\0';
}

int32_t fail(int32_t status, const std::string &text, char *why, size_t size) {
    say(text, why, size);
    return status;
}

// True when the caller's record reaches past a field.
#define PSDHOST_HAS_FIELD(record, field) \
    ((record).size >= offsetof(std::decay_t<decltype(record)>, field) + sizeof((record).field))

bool limitsFrom(const PsdhostLimits *given, Limits &l) {
    // Reset first, so the defaults stand for null limits and for each field the record does not
    // reach.
    l = Limits{};
    if (given == nullptr) return true;
    if (given->size < offsetof(PsdhostLimits, allow_oversize) + sizeof given->allow_oversize) return false;
    l.maxPixels = given->max_pixels;
    l.allowOversize = given->allow_oversize != 0;
    // The size is tested before the pointer is read, since a shorter record ends before it. Null
    // keeps the default choice, which is not the same as an empty string: that one selects the
    // formula.
    if (!PSDHOST_HAS_FIELD(*given, cmyk_profile) || given->cmyk_profile == nullptr) return true;
    l.cmyk.press = given->cmyk_profile[0] == '\0' ? CmykChoice::Press::Formula : CmykChoice::Press::Named;
    l.cmyk.path = given->cmyk_profile;
    return true;
}

// The refusal codes are the C interface's statuses.
static_assert(int32_t(Refusal::CannotOpen) == PSDHOST_CANNOT_OPEN && int32_t(Refusal::NotADocument) == PSDHOST_NOT_A_DOCUMENT &&
                  int32_t(Refusal::LargeDocument) == PSDHOST_LARGE_DOCUMENT &&
                  int32_t(Refusal::ColourMode) == PSDHOST_COLOUR_MODE &&
                  int32_t(Refusal::Unsupported) == PSDHOST_UNSUPPORTED && int32_t(Refusal::Limit) == PSDHOST_LIMIT &&
                  int32_t(Refusal::Damaged) == PSDHOST_DAMAGED && int32_t(Refusal::WriteFailed) == PSDHOST_WRITE_FAILED &&
                  int32_t(Refusal::Stopped) == PSDHOST_STOPPED && int32_t(Refusal::BadArgument) == PSDHOST_BAD_ARGUMENT &&
                  int32_t(Refusal::NoFilter) == PSDHOST_NO_FILTER && int32_t(Refusal::NoMemory) == PSDHOST_NO_MEMORY,
              "a refusal's code is its status");

int32_t limitCode(LimitHit hit) {
    return hit == LimitHit::Side ? PSDHOST_SIDE_LIMIT : hit == LimitHit::Pixels ? PSDHOST_PIXEL_LIMIT : PSDHOST_WITHIN_LIMITS;
}

// The smallest record this version fills: every field of 1.1.
constexpr size_t kDocumentOf11 = offsetof(PsdhostDocument, limit) + sizeof(int32_t);

// Null passes because a record is optional for some calls; psdhost_describe, which needs one,
// refuses null itself.
bool fitsDocument(const PsdhostDocument *d) { return d == nullptr || d->size >= kDocumentOf11; }

// Any depth other than 16 or 32 gets the plain code, so grey at 8 bits is PSDHOST_GREY8. Bitmap
// and indexed rows ignore the depth, and kinds without a case of their own count as RGB.
int32_t kindCode(const RowFormat &f) {
    switch (f.kind) {
    case ImageKind::Bitmap: return PSDHOST_BITMAP;
    case ImageKind::Grey: return f.bitDepth == 32 ? PSDHOST_GREY_F32 : f.bitDepth == 16 ? PSDHOST_GREY16 : PSDHOST_GREY8;
    case ImageKind::Indexed: return PSDHOST_INDEXED;
    case ImageKind::Rgba: return f.bitDepth == 32 ? PSDHOST_RGBA_F32 : f.bitDepth == 16 ? PSDHOST_RGBA16 : PSDHOST_RGBA;
    case ImageKind::GreyAlpha:
        return f.bitDepth == 32 ? PSDHOST_GREY_ALPHA_F32 : f.bitDepth == 16 ? PSDHOST_GREY_ALPHA16 : PSDHOST_GREY_ALPHA;
    default: return f.bitDepth == 32 ? PSDHOST_RGB_F32 : f.bitDepth == 16 ? PSDHOST_RGB16 : PSDHOST_RGB;
    }
}

bool deepAlphaLeftOut(const Description &d, uint32_t flags) {
    return (flags & PSDHOST_READ_ALPHA16) == 0 && d.transparent && d.rows.bitDepth == 16;
}

// The order of the tests decides: 16-bit transparency that is left out is reported as not
// delivered even when its colours were never examined. The tests from savedSelections on are
// reached only when the description is not transparent.
int32_t transparencyCode(const Description &d, uint32_t flags) {
    if (deepAlphaLeftOut(d, flags)) return PSDHOST_NOT_DELIVERED;
    if (d.transparent && !d.colourChecked) return PSDHOST_NOT_EXAMINED;
    if (d.transparent) return d.storedColours == StoredColours::OverWhite ? PSDHOST_MATTED_OVER_WHITE : PSDHOST_STORED_AS_IS;
    if (d.transparency.savedSelections) return PSDHOST_SAVED_SELECTIONS;
    if (d.document.header.mode == psd::PSD_MODE_RGB && d.transparency.channel > 3) return PSDHOST_NOT_DELIVERED;
    if (d.document.header.mode == psd::PSD_MODE_CMYK && d.transparency.channel >= 4) return PSDHOST_NOT_DELIVERED;
    return PSDHOST_OPAQUE;
}

// Only the kind changes, not the depth: transparent 16-bit Rgba rows become Rgb without
// PSDHOST_READ_ALPHA16, so kindCode gives PSDHOST_RGB16, and PSDHOST_RGBA16 with the flag.
RowFormat ownKindOf(const Description &d, uint32_t flags) {
    RowFormat f = d.rows;
    const bool leftOut = deepAlphaLeftOut(d, flags);
    if (f.kind == ImageKind::Rgba && (!d.transparent || leftOut)) f.kind = ImageKind::Rgb;
    if (f.kind == ImageKind::GreyAlpha && leftOut) f.kind = ImageKind::Grey;
    return f;
}


// The profile and the resolution; the profile's bytes into the caller's
// buffer, which keeps its place in the record, where they fit.
void fillFacts(const PsdhostDocument &caller, PsdhostDocument &out, const PictureFacts &f) {
    say(f.profileName, out.profile_name, sizeof out.profile_name);
    // The full size is given even when the bytes do not fit, so a caller can learn how large a
    // buffer to bring.
    out.profile_size = static_cast<uint32_t>(f.iccProfile.size());
    out.profile_is_srgb = f.srgb ? 1 : 0;
    out.resolution_x = f.ppiX;
    out.resolution_y = f.ppiY;
    out.resolution_unit = f.resolutionUnit;
    if (!PSDHOST_HAS_FIELD(caller, profile_capacity)) return;
    // The finished record is copied over the caller's, so without these two lines the caller's
    // pointer and capacity would come back as zero.
    out.profile = caller.profile;
    out.profile_capacity = caller.profile_capacity;
    if (caller.profile != nullptr && !f.iccProfile.empty() && f.iccProfile.size() <= caller.profile_capacity)
        std::memcpy(caller.profile, f.iccProfile.data(), f.iccProfile.size());
}

void fill(PsdhostDocument &caller, const Opened &o, const RowFormat &rows, uint32_t flags) {
    const Description &d = o.description;
    PsdhostDocument out;
    // Clears the padding as well, since raw bytes go to the caller, and leaves zero in the
    // optional fields that are not set below.
    std::memset(&out, 0, sizeof out);
    out.size = caller.size;
    const DocumentHeader &h = d.document.header;
    out.width = d.document.info.width;
    out.height = d.document.info.height;
    out.kind = kindCode(rows);
    out.channels = h.channels;
    out.bits_per_channel = h.depth;
    say(d.colourMode, out.colour_mode, sizeof out.colour_mode);
    out.compressed = d.document.compressed ? 1 : 0;
    out.transparency = transparencyCode(d, flags);
    out.has_composite = d.hasComposite ? 1 : 0;
    // Capped at 256 colours of three bytes each; colour 2 takes bytes 6 to 8.
    out.palette_size = static_cast<int32_t>(std::min<size_t>(rows.palette.size(), 256));
    for (int32_t i = 0; i < out.palette_size; ++i) {
        out.palette[3 * i] = rows.palette[i].red;
        out.palette[3 * i + 1] = rows.palette[i].green;
        out.palette[3 * i + 2] = rows.palette[i].blue;
    }
    std::string notes;
    for (const std::string &note : d.notes) notes += note + "\n";
    say(notes, out.notes, sizeof out.notes);
    out.limit = limitCode(o.limit);
    fillFacts(caller, out, d.facts);
    // Tells the host which kind it would get if it asked for 16-bit transparency, whatever flags
    // this call has.
    if (PSDHOST_HAS_FIELD(caller, alpha16_kind)) out.alpha16_kind = kindCode(ownKindOf(d, flags | PSDHOST_READ_ALPHA16));
    if (PSDHOST_HAS_FIELD(caller, picture_bits)) {
        const Picture picture = pictureOf(d);
        say(picture.colour, out.picture_colour, sizeof out.picture_colour);
        out.picture_bits = picture.bits;
    }
    if (PSDHOST_HAS_FIELD(caller, document_profile_size) && d.documentProfile) {
        say(d.documentProfileName, out.document_profile_name, sizeof out.document_profile_name);
        out.document_profile_size = static_cast<uint32_t>(d.documentProfileSize);
    }
    // A host with a shorter record gets only the leading part; one with a longer record keeps its
    // own bytes past the end of this version's.
    std::memcpy(&caller, &out, std::min<size_t>(caller.size, sizeof out));
}

// The plain cast holds only because the static_assert above ties each refusal to its status.
int32_t statusOf(Refusal r) { return static_cast<int32_t>(r); }

}  // namespace psdhost
