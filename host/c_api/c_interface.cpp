// The C interface over the library's C++: each call catches everything, so
// no exception crosses into a C caller, and turns results into statuses,
// records and one line of text.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "host/system/buffered_file.h"
#include "host/pipeline/document_description.h"
#include "host/pipeline/document_rows.h"
#include "host/system/cores.h"
#include "host/pipeline/kept_rows.h"
#include "host/colour/matte.h"
#include "host/system/output_file.h"
#include "host/png/png_writer.h"
#include "host/c_api/psdhost.h"
#include "host/rows/row_convert.h"
#include "host/c_api/source_path.h"
#include "host/colour/srgb_writer.h"
#include "host/load/status_text.h"
#include "host/c_api/versioned_calls.h"

// The handle a C caller holds. psdhost_load makes it on the heap and gives it away, psdhost_unload
// deletes it, and the calls in between borrow its loaded filter for opening, reading and saving
// documents.
struct PsdhostLibrary {
    psdhost::FilterLibrary filter;
};

namespace psdhost {

namespace {

// Copies at most size - 1 bytes and then ends the text, so ten bytes put into a buffer of four
// leave three and the terminator. A null buffer or a size of zero means the caller wants no text.
// The same function fills the fixed arrays inside the record.
void say(const std::string &text, char *why, size_t size) {
    if (why == nullptr || size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(why, text.data(), n);
    why[n] = '\0';
}

// Returns the status it was given, so that a refusal can leave its line of text and end the call
// in one statement.
int32_t fail(int32_t status, const std::string &text, char *why, size_t size) {
    say(text, why, size);
    return status;
}

// The caller's limits, of the size it says: fields past it keep their
// defaults. False for a size too small to hold the fields of 1.1.
bool limitsFrom(const PsdhostLimits *given, Limits &l) {
    // The defaults go in first, so a null record leaves the library's own limits in force and
    // still counts as success.
    l = Limits{};
    if (given == nullptr) return true;
    // The size has to reach the end of allow_oversize, the last field read below. A longer record
    // passes too, and what lies beyond that field is ignored.
    if (given->size < offsetof(PsdhostLimits, allow_oversize) + sizeof given->allow_oversize) return false;
    l.maxPixels = given->max_pixels;
    l.allowOversize = given->allow_oversize != 0;
    return true;
}

// The refusal codes are the C interface's statuses.
static_assert(int32_t(Refusal::CannotOpen) == PSDHOST_CANNOT_OPEN && int32_t(Refusal::NotADocument) == PSDHOST_NOT_A_DOCUMENT &&
                  int32_t(Refusal::LargeDocument) == PSDHOST_LARGE_DOCUMENT &&
                  int32_t(Refusal::ColourMode) == PSDHOST_COLOUR_MODE &&
                  int32_t(Refusal::Unsupported) == PSDHOST_UNSUPPORTED && int32_t(Refusal::Limit) == PSDHOST_LIMIT &&
                  int32_t(Refusal::Damaged) == PSDHOST_DAMAGED && int32_t(Refusal::WriteFailed) == PSDHOST_WRITE_FAILED &&
                  int32_t(Refusal::Stopped) == PSDHOST_STOPPED && int32_t(Refusal::BadArgument) == PSDHOST_BAD_ARGUMENT &&
                  int32_t(Refusal::NoFilter) == PSDHOST_NO_FILTER,
              "a refusal's code is its status");

// A hit that is neither the side nor the pixel limit is reported as within the limits.
int32_t limitCode(LimitHit hit) {
    return hit == LimitHit::Side ? PSDHOST_SIDE_LIMIT : hit == LimitHit::Pixels ? PSDHOST_PIXEL_LIMIT : PSDHOST_WITHIN_LIMITS;
}

// The smallest record this version fills: every field of 1.1.
constexpr size_t kDocumentOf11 = offsetof(PsdhostDocument, limit) + sizeof(int32_t);

// Null passes because the record is optional in a read. psdhost_describe, which cannot do without
// one, refuses null before it asks here.
bool fitsDocument(const PsdhostDocument *d) { return d == nullptr || d->size >= kDocumentOf11; }

// The image kind picks the family and the bit depth the member: Grey at 16 bits gives
// PSDHOST_GREY16. A depth other than 16 or 32 falls to the plain 8-bit code, and plain RGB is
// handled by the default case.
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

// 16-bit transparency, which 1.1 left out, is delivered to hosts that
// ask for it, so that rows never change kind under a host built before.
bool deepAlphaLeftOut(const Description &d, uint32_t flags) {
    return (flags & PSDHOST_READ_ALPHA16) == 0 && d.transparent && d.rows.bitDepth == 16;
}

// The order of the tests matters. Transparency that is left out is reported before anything about
// its colours, and storedColours is consulted only once colourChecked says that it was found out.
// The tests after that deal with documents that are not transparent.
int32_t transparencyCode(const Description &d, uint32_t flags) {
    if (deepAlphaLeftOut(d, flags)) return PSDHOST_NOT_DELIVERED;
    if (d.transparent && !d.colourChecked) return PSDHOST_NOT_EXAMINED;
    if (d.transparent) return d.storedColours == StoredColours::OverWhite ? PSDHOST_MATTED_OVER_WHITE : PSDHOST_STORED_AS_IS;
    if (d.transparency.savedSelections) return PSDHOST_SAVED_SELECTIONS;
    // The two modes differ by one: in an RGB document channel 3 falls through to opaque and
    // channel 4 is reported as not delivered, while in CMYK channel 4 is the first one reported.
    if (d.document.header.mode == psd::PSD_MODE_RGB && d.transparency.channel > 3) return PSDHOST_NOT_DELIVERED;
    if (d.document.header.mode == psd::PSD_MODE_CMYK && d.transparency.channel >= 4) return PSDHOST_NOT_DELIVERED;
    return PSDHOST_OPAQUE;
}

// The rows a read delivers in the document's own kind: a fourth channel
// that is no transparency is left out, and 16-bit transparency unless
// asked for.
RowFormat ownKindOf(const Description &d, uint32_t flags) {
    // Works on a copy, so the description keeps the kind the document really has and can be asked
    // again with other flags, as fill() does for alpha16_kind.
    RowFormat f = d.rows;
    const bool leftOut = deepAlphaLeftOut(d, flags);
    if (f.kind == ImageKind::Rgba && (!d.transparent || leftOut)) f.kind = ImageKind::Rgb;
    if (f.kind == ImageKind::GreyAlpha && leftOut) f.kind = ImageKind::Grey;
    return f;
}

// True when the caller's record reaches past a field.
#define PSDHOST_HAS_FIELD(record, field) \
    ((record).size >= offsetof(PsdhostDocument, field) + sizeof((record).field))

// The profile and the resolution; the profile's bytes into the caller's
// buffer, which keeps its place in the record, where they fit.
void fillFacts(const PsdhostDocument &caller, PsdhostDocument &out, const PictureFacts &f) {
    say(f.profileName, out.profile_name, sizeof out.profile_name);
    // Set whether or not the bytes fit below, so a caller whose buffer was too small learns the
    // size to bring next time.
    out.profile_size = static_cast<uint32_t>(f.iccProfile.size());
    out.profile_is_srgb = f.srgb ? 1 : 0;
    out.resolution_x = f.ppiX;
    out.resolution_y = f.ppiY;
    out.resolution_unit = f.resolutionUnit;
    // A record that ends before profile_capacity has no buffer fields, and reading caller.profile
    // would go past the caller's memory.
    if (!PSDHOST_HAS_FIELD(caller, profile_capacity)) return;
    // fill() later copies the whole of out over the caller's record. Without these two lines the
    // zeros in out would wipe the caller's own pointer and capacity.
    out.profile = caller.profile;
    out.profile_capacity = caller.profile_capacity;
    // The profile is copied whole or not at all: 3,000 bytes against a capacity of 2,048 copy
    // nothing, while profile_size still says 3,000.
    if (caller.profile != nullptr && !f.iccProfile.empty() && f.iccProfile.size() <= caller.profile_capacity)
        std::memcpy(caller.profile, f.iccProfile.data(), f.iccProfile.size());
}

// Fills the caller's record up to the size it gave, no byte further.
void fill(PsdhostDocument &caller, const Opened &o, const RowFormat &rows, uint32_t flags) {
    // The record is built whole in a local copy and moved to the caller in one step at the end, so
    // the code between need not ask of each field whether the caller's record has it. Only fields
    // that are read from the caller, or that tell an older record from a newer one, are tested.
    const Description &d = o.description;
    PsdhostDocument out;
    // Fields that nothing below sets, such as the tail of the palette, reach the caller as zero
    // and not as leftovers of the stack.
    std::memset(&out, 0, sizeof out);
    // The size travels back unchanged, since the copy at the end overwrites this field as well.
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
    // The record's palette has room for 256 colours of three bytes, so a longer one is cut there.
    // Colour 2 lands in bytes 6, 7 and 8.
    out.palette_size = static_cast<int32_t>(std::min<size_t>(rows.palette.size(), 256));
    for (int32_t i = 0; i < out.palette_size; ++i) {
        out.palette[3 * i] = rows.palette[i].red;
        out.palette[3 * i + 1] = rows.palette[i].green;
        out.palette[3 * i + 2] = rows.palette[i].blue;
    }
    std::string notes;
    // Each note ends in a line feed, and say() cuts the joined text to the array's size.
    for (const std::string &note : d.notes) notes += note + "\n";
    say(notes, out.notes, sizeof out.notes);
    out.limit = limitCode(o.limit);
    fillFacts(caller, out, d.facts);
    // The kind a read would give if PSDHOST_READ_ALPHA16 were set, whatever the flags of this
    // call. A transparent 16-bit RGB document described without the flag has kind PSDHOST_RGB16
    // and PSDHOST_RGBA16 here, which tells a host that asking is worthwhile.
    if (PSDHOST_HAS_FIELD(caller, alpha16_kind)) out.alpha16_kind = kindCode(ownKindOf(d, flags | PSDHOST_READ_ALPHA16));
    // The smaller of the two sizes is copied. A shorter record gets the fields it has room for,
    // and a longer one keeps its tail untouched.
    std::memcpy(&caller, &out, std::min<size_t>(caller.size, sizeof out));
}

// A plain cast is enough because the static_assert above ties each refusal to the status of the
// same number.
int32_t statusOf(Refusal r) { return static_cast<int32_t>(r); }

// A row of 16- or 32-bit samples, high byte first from the filter, in the
// machine's order; bytes as they are.
void copyInMachineOrder(const uint8_t *row, uint8_t *to, size_t rowBytes, int32_t bitDepth) {
    if (bitDepth == 16) {
        // Stepping only while a whole sample is left keeps the read inside the row; an odd last
        // byte would not be copied.
        for (size_t i = 0; i + 1 < rowBytes; i += 2) {
            // The bytes 0x12 and 0x34 make the value 0x1234, which memcpy then stores in the
            // machine's own order. Going through memcpy also means the caller's row need not be
            // aligned for 16-bit access.
            const uint16_t v = static_cast<uint16_t>(row[i] << 8 | row[i + 1]);
            std::memcpy(to + i, &v, 2);
        }
    } else if (bitDepth == 32) {
        for (size_t i = 0; i + 3 < rowBytes; i += 4) {
            // The bytes are widened to unsigned before the shift, as a byte of 0x80 or more moved
            // up 24 places would overflow a signed int.
            const uint32_t v = uint32_t{row[i]} << 24 | uint32_t{row[i + 1]} << 16 | uint32_t{row[i + 2]} << 8 | row[i + 3];
            std::memcpy(to + i, &v, 4);
        }
    } else if (rowBytes > 0) {
        std::memcpy(to, row, rowBytes);
    }
}

// Where a read's rows go; stopped() tells the caller's stop from a failure.
class Destination : public KeptRows {
public:
    virtual bool stopped() const = 0;
    // Whether rows can be asked for again once written (kept()).
    virtual bool keepsRows() const = 0;
};

// Gathers rows into blocks for the caller's callback.
class BlockWriter : public Destination {
public:
    // At least one row to a block, since a capacity of zero would leave writeRow() no room to copy
    // a row into.
    BlockWriter(int32_t blockRows, PsdhostRowsCallback callback, void *user)
        : blockRows_(std::max(1, blockRows)), callback_(callback), user_(user) {}

    bool begin(const RowFormat &format, std::string &) override {
        format_ = format;
        rowBytes_ = format.rowBytes();
        // The block never holds more rows than the picture has: blocks of 1,000 rows for a picture
        // 40 tall take memory for 40. The inner max keeps one row even for a height of zero.
        capacity_ = static_cast<size_t>(std::min(blockRows_, std::max(1, format.height)));
        // A block of one row of bytes as they are is handed over in place.
        inPlace_ = capacity_ == 1 && format.bitDepth <= 8;
        if (!inPlace_) block_.assign(rowBytes_ * capacity_, 0);
        return true;
    }
    // Appends the row to the block and hands the block over when it is full. With a capacity of
    // 16, rows one to fifteen only return true and the sixteenth makes the callback.
    bool writeRow(const uint8_t *row, std::string &why) override {
        if (inPlace_) return pass(row, why);
        copyInMachineOrder(row, block_.data() + held_ * rowBytes_, rowBytes_, format_.bitDepth);
        return ++held_ < capacity_ || hand(why);
    }
    // Delivers what is left in a block that did not fill. A picture of 100 rows in blocks of 16
    // gives six full blocks and a last one of 4; a height of 96 leaves nothing held, and the
    // callback is not made again.
    bool finish(std::string &why) override { return held_ == 0 || hand(why); }
    bool stopped() const override { return stopped_; }
    bool keepsRows() const override { return false; }
    // Rows already handed over cannot be had back, because the block is reused for the next ones.
    // This agrees with keepsRows(), which keeps read() from choosing the single load.
    uint8_t *kept(int32_t) override { return nullptr; }

private:
    // The index moves on and the block counts as empty before the caller's answer is looked at, so
    // finish() after a stop finds nothing held and does not hand the same rows over twice.
    bool hand(std::string &why) {
        const int more = callback_(user_, block_.data(), next_, static_cast<int32_t>(held_), rowBytes_);
        next_ += static_cast<int32_t>(held_);
        held_ = 0;
        return more != 0 || stop(why);
    }
    // The caller sees the row where it already lies, with no copy made. begin() allows this only
    // for depths up to 8 bits, since deeper samples must first be put in the machine's order.
    bool pass(const uint8_t *row, std::string &why) {
        const int more = callback_(user_, row, next_++, 1, rowBytes_);
        return more != 0 || stop(why);
    }
    // Returns false so that writeRow() and finish() can end with it, and sets the mark by which
    // read() tells this from a real failure.
    bool stop(std::string &why) {
        stopped_ = true;
        why = "stopped by the caller";
        return false;
    }

    int32_t blockRows_;
    PsdhostRowsCallback callback_;
    void *user_;
    RowFormat format_;
    // held_ counts the rows waiting in block_ and stays below capacity_ between calls; rowBytes_
    // is the distance from one row to the next in the block.
    size_t rowBytes_ = 0, capacity_ = 1, held_ = 0;
    bool inPlace_ = false;
    // The picture row that the next callback starts at, which is the number of rows handed over so
    // far.
    int32_t next_ = 0;
    std::vector<uint8_t> block_;
    bool stopped_ = false;
};

// Puts each row where the caller's place says, and asks again for a row
// the read comes back to.
class PlaceWriter : public Destination {
public:
    PlaceWriter(PsdhostRowPlace place, void *user) : place_(place), user_(user) {}

    bool begin(const RowFormat &format, std::string &) override {
        bitDepth_ = format.bitDepth;
        rowBytes_ = format.rowBytes();
        return true;
    }
    // Asks for the place of the next row through kept() and converts straight into it, so no
    // buffer lies between the filter's row and the caller's memory.
    bool writeRow(const uint8_t *row, std::string &why) override {
        uint8_t *to = kept(next_++);
        if (to == nullptr) {
            why = "stopped by the caller";
            return false;
        }
        copyInMachineOrder(row, to, rowBytes_, bitDepth_);
        return true;
    }
    bool finish(std::string &) override { return true; }
    // Also called from outside the class for a row that was written before. The caller must then
    // give the same memory for the same index, since what was stored there is to be worked on
    // again.
    uint8_t *kept(int32_t y) override {
        uint8_t *at = place_(user_, y, rowBytes_);
        // Once set, the mark stays set, even if the caller gives a place for some later row.
        stopped_ = stopped_ || at == nullptr;
        return at;
    }
    bool stopped() const override { return stopped_; }
    bool keepsRows() const override { return true; }

private:
    PsdhostRowPlace place_;
    void *user_;
    int32_t bitDepth_ = 8;
    size_t rowBytes_ = 0;
    int32_t next_ = 0;
    bool stopped_ = false;
};

// 8-bit RGB, or RGBA where there is transparency, when RGB is asked for.
TargetKind targetOf(const RowFormat &from, uint32_t flags) {
    // Without the RGB flag nothing is converted. With it, rows that are already 8-bit RGB or RGBA
    // pass as they are, 16-bit grey with alpha becomes 8-bit RGBA, and indexed or bitmap rows
    // become 8-bit RGB.
    if ((flags & PSDHOST_READ_RGB) == 0) return TargetKind::Same;
    const bool rgb8 = (from.kind == ImageKind::Rgb || from.kind == ImageKind::Rgba) && from.bitDepth == 8;
    if (rgb8) return TargetKind::Same;
    return from.kind == ImageKind::GreyAlpha || from.kind == ImageKind::Rgba ? TargetKind::Rgba8 : TargetKind::Rgb8;
}

// The flags a read understands. A bit outside this set is refused in takeReadArguments(), so a
// flag added to the interface has to be added here too before a read will accept it.
constexpr uint32_t kReadFlags =
    PSDHOST_READ_RGB | PSDHOST_READ_KEEP_MATTE | PSDHOST_READ_STOP_IS_OK | PSDHOST_READ_SRGB | PSDHOST_READ_ALPHA16 |
    PSDHOST_READ_STORED_LIGHT;

// The rows a read with these flags delivers: the document's own kind, or
// 8-bit RGB where RGB is asked for.
RowFormat deliveredKindOf(const Description &d, uint32_t flags) {
    // Starts from the own kind and runs it through the same targetOf() that rowsWantedOf() gives
    // to the reader, so that the record and the rows agree.
    RowFormat f = ownKindOf(d, flags);
    if (targetOf(f, flags) == TargetKind::Rgba8) {
        f.kind = ImageKind::Rgba;
        f.bitDepth = 8;
    } else if (targetOf(f, flags) == TargetKind::Rgb8) {
        f.kind = ImageKind::Rgb;
        f.bitDepth = 8;
        // Indexed rows turned to RGB no longer refer to a palette, and the record must then say
        // palette_size 0.
        f.palette.clear();
    }
    return f;
}

// A 32-bit document's light as the floats it stores, where asked for and
// no 8-bit RGB is: its rows then are floats, in the light's own kind.
void keepStoredLight(Description &d, uint32_t flags) {
    // Changes the description itself, which both the reading and the caller's record are taken
    // from, so the two keep step. A depth other than 32 leaves it as it was.
    if ((flags & PSDHOST_READ_STORED_LIGHT) == 0 || (flags & PSDHOST_READ_RGB) != 0 || d.document.header.depth != 32) return;
    d.document.storedLight = true;
    d.rows.bitDepth = 32;
    d.rows.linearLight = false;
}

RowsWanted rowsWantedOf(const Description &d, uint32_t flags, bool srgb) {
    RowsWanted wanted;
    wanted.keepMatte = (flags & PSDHOST_READ_KEEP_MATTE) != 0;
    wanted.srgb = srgb;
    // Must follow the same rule as ownKindOf(), or the rows would carry an alpha channel that the
    // record does not mention, or lack one that it does.
    wanted.holdsAlpha = !deepAlphaLeftOut(d, flags);
    // The flags are captured by value because the function object lives on in the returned record
    // after this call has ended.
    wanted.kind = [flags](const RowFormat &from, TargetKind &target, std::string &) {
        target = targetOf(from, flags);
        return true;
    };
    return wanted;
}

// PSDHOST_OK with the limits taken, or what is wrong with a read's arguments.
int32_t takeReadArguments(const PsdhostLimits *limits, uint32_t flags, const PsdhostDocument *described, Limits &l,
                          char *why, size_t whySize) {
    // Fills in the limits as it checks them, so l is ready for use when PSDHOST_OK comes back.
    if (!limitsFrom(limits, l) || !fitsDocument(described))
        return fail(PSDHOST_BAD_ARGUMENT, "a record whose size is too small for this library", why, whySize);
    if ((flags & ~kReadFlags) != 0) return fail(PSDHOST_BAD_ARGUMENT, "unknown read flags", why, whySize);
    return PSDHOST_OK;
}

// Opens the document, settles how much work its transparency needs, describes it, sends its rows
// to the destination and turns the outcome into a status. The steps up to the first describe()
// depend on one another: each one may change the description that the next reads.
int32_t read(PsdhostLibrary &library, const char *path, const Limits &l, uint32_t flags, Destination &destination,
             PsdhostDocument *described, char *why, size_t whySize) {
    // The last argument leaves the transparent colours unexamined for now; whether a pass over
    // them is needed depends on the destination and the flags, and is settled below.
    Opened opened = openDocument(library.filter, path, l, Reach::Load, false);
    const bool srgb = opened.ok() && convertsToSrgb(opened.description.facts, (flags & PSDHOST_READ_SRGB) != 0);
    // Rows the caller keeps let the white come out after a single load.
    const bool once = opened.ok() && destination.keepsRows() &&
                      oneLoadServes(opened.description, rowsWantedOf(opened.description, flags, srgb));
    // How transparent colours are stored is worth a pass only where the
    // transparency is delivered and its matte taken out; before the light
    // is kept as stored, since the pass reads the rows the matte lies in.
    if (opened.ok() && !once && (flags & PSDHOST_READ_KEEP_MATTE) == 0 && !deepAlphaLeftOut(opened.description, flags))
        examineStoredColours(library.filter, path, opened.description);
    keepStoredLight(opened.description, flags);
    if (!opened.ok()) {
        // A refused document still fills the record, so the caller can see, for instance, which
        // limit was hit and by what size.
        if (described != nullptr) fill(*described, opened, ownKindOf(opened.description, flags), flags);
        return fail(statusOf(opened.refusal), opened.why, why, whySize);
    }
    // Rows converted to sRGB are described so.
    Opened converted;
    if (srgb) {
        converted = opened;
        converted.description.facts = convertedToSrgb(opened.description.facts);
    }
    // A single load, which learns how the colours are stored, never
    // converts them (see oneLoadServes): the converted copy, made after the
    // pass, already knows.
    const Opened &delivered = srgb ? converted : opened;
    // Not const, because a single load writes what it learns into it. describe() holds references,
    // so calling it again picks that up.
    Description &d = opened.description;
    const RowsWanted wanted = rowsWantedOf(d, flags, srgb);
    const auto describe = [&] {
        if (described != nullptr) fill(*described, delivered, deliveredKindOf(d, flags), flags);
    };
    // The caller may look at the description from the first block on.
    describe();
    std::vector<std::string> warnings;
    std::string reason;
    const int32_t status = once ? readDocumentRowsOnce(library.filter, path, d, destination, reason)
                                : readDocumentRows(library.filter, path, d, wanted, destination, warnings, reason);
    // Filled a second time because a single load learns how transparent colours are stored only
    // while it runs: the record may have said PSDHOST_NOT_EXAMINED before and can now name the
    // answer.
    describe();
    // Tested before the status, since a stop reaches the reader as a failed writer and would
    // otherwise be reported as want of memory.
    if (destination.stopped()) {
        if ((flags & PSDHOST_READ_STOP_IS_OK) == 0) return fail(PSDHOST_STOPPED, "stopped by the caller", why, whySize);
        say("", why, whySize);
        return PSDHOST_OK;
    }
    // Both destinations fail only by a stop, which is dealt with above, so a writer's failure that
    // gets here is put down to memory.
    if (status == kWriterFailed) return fail(PSDHOST_NO_MEMORY, reason, why, whySize);
    if (status != FLT_SUCCESS)
        return fail(PSDHOST_DAMAGED,
                    failureOf("cannot read the document", status),
                    why, whySize);
    say("", why, whySize);
    return PSDHOST_OK;
}

int32_t readInBlocks(PsdhostLibrary &library, const char *path, const PsdhostLimits *limits, uint32_t flags,
                     int32_t blockRows, PsdhostRowsCallback rows, void *user, PsdhostDocument *described, char *why,
                     size_t whySize) {
    Limits l;
    const int32_t taken = takeReadArguments(limits, flags, described, l, why, whySize);
    if (taken != PSDHOST_OK) return taken;
    // Refused here, though BlockWriter would raise the number to one, so that a caller's mistake
    // is reported and not quietly mended.
    if (blockRows < 1) return fail(PSDHOST_BAD_ARGUMENT, "a block of fewer than one row", why, whySize);
    BlockWriter block(blockRows, rows, user);
    return read(library, path, l, flags, block, described, why, whySize);
}

int32_t readInPlace(PsdhostLibrary &library, const char *path, const PsdhostLimits *limits, uint32_t flags,
                    PsdhostRowPlace place, void *user, PsdhostDocument *described, char *why, size_t whySize) {
    Limits l;
    const int32_t taken = takeReadArguments(limits, flags, described, l, why, whySize);
    if (taken != PSDHOST_OK) return taken;
    PlaceWriter rows(place, user);
    return read(library, path, l, flags, rows, described, why, whySize);
}

// A PNG gets the rows in the document's own kind, so only the flags about matte and sRGB mean
// anything here; the others are refused.
constexpr uint32_t kPngFlags = PSDHOST_READ_KEEP_MATTE | PSDHOST_READ_SRGB;

// The document's rows in its own kind, straight into a PNG, as psdtool
// convert writes one.
int32_t writePng(PsdhostLibrary &library, const char *document, const char *png, const PsdhostLimits *limits,
                 uint32_t flags, uint32_t threads, char *why, size_t whySize) {
    Limits l;
    if (!limitsFrom(limits, l)) return fail(PSDHOST_BAD_ARGUMENT, "a record whose size is too small for this library", why, whySize);
    if ((flags & ~kPngFlags) != 0) return fail(PSDHOST_BAD_ARGUMENT, "flags a PNG takes no part of", why, whySize);
    // The stored colours are examined during opening only when the matte is to be taken out.
    // Keeping it spares that work.
    const Opened opened = openDocument(library.filter, document, l, Reach::Load, (flags & PSDHOST_READ_KEEP_MATTE) == 0);
    if (!opened.ok()) return fail(statusOf(opened.refusal), opened.why, why, whySize);
    const Description &d = opened.description;
    RowsWanted wanted;
    wanted.keepMatte = (flags & PSDHOST_READ_KEEP_MATTE) != 0;
    wanted.srgb = convertsToSrgb(d.facts, (flags & PSDHOST_READ_SRGB) != 0);
    wanted.kind = [](const RowFormat &, TargetKind &target, std::string &) {
        target = TargetKind::Same;
        return true;
    };
    // The PNG carries the facts of the rows as written, so after a conversion to sRGB it does not
    // keep the old profile. The writer is given a pointer to this object, which therefore has to
    // outlive it.
    const PictureFacts facts = factsOfRows(d.facts, wanted.srgb);
    // More threads than bands a picture has would only wait.
    const unsigned bands = threads != 0 ? std::min(threads, 256u) : pngThreadsFor(usableCores());
    // Created only after the document has opened, so a refused document never reaches the output
    // path.
    OutputFile out(png, false);
    if (!out.problem().empty()) return fail(PSDHOST_WRITE_FAILED, "cannot write the PNG: " + out.problem(), why, whySize);
    std::vector<std::string> warnings;
    std::string reason;
    const std::unique_ptr<RowWriter> writer = pngWriter(out.writePath(), PngEffort::Fast, bands, &facts);
    const int32_t status = readDocumentRows(library.filter, document, d, wanted, *writer, warnings, reason);
    // The writer here is the PNG file, so its failure means the output could not be written; in
    // read() the same code stands for memory.
    if (status == kWriterFailed) return fail(PSDHOST_WRITE_FAILED, "cannot write the PNG: " + reason, why, whySize);
    if (status != FLT_SUCCESS)
        return fail(PSDHOST_DAMAGED,
                    failureOf("cannot read the document", status),
                    why, whySize);
    // The last step, reached only when all the rows were read and written. A failure before it
    // returns without committing.
    if (!out.commit(reason)) return fail(PSDHOST_WRITE_FAILED, reason, why, whySize);
    say("", why, whySize);
    return PSDHOST_OK;
}

// Only the bitmap sets its depth; the other kinds keep the one a new RowFormat starts with. The
// default case stands for RGB, as write() has already refused the kinds it does not list.
RowFormat formatOfKind(int32_t kind, int32_t width, int32_t height) {
    RowFormat f;
    f.width = width;
    f.height = height;
    switch (kind) {
    case PSDHOST_BITMAP: f.kind = ImageKind::Bitmap, f.bitDepth = 1; break;
    case PSDHOST_GREY8: f.kind = ImageKind::Grey; break;
    case PSDHOST_INDEXED: f.kind = ImageKind::Indexed; break;
    default: f.kind = ImageKind::Rgb; break;
    }
    return f;
}

// The caller's rows, asked for by index.
class CallbackSource : public RowSource {
public:
    CallbackSource(RowFormat format, PsdhostRowCallback row, void *user) : format_(std::move(format)), row_(row), user_(user) {}
    const RowFormat &format() const override { return format_; }
    // The caller writes the row straight into the buffer the saving gives. An answer of 0 ends the
    // saving, and refused_ remembers it so that write() can report a stop and not a lack of
    // memory.
    bool rowAt(int32_t y, uint8_t *out, std::string &why) override {
        if (row_(user_, y, out) != 0) return true;
        refused_ = true;
        why = "the caller gave no row " + std::to_string(y);
        return false;
    }
    bool refused() const { return refused_; }

private:
    RowFormat format_;
    PsdhostRowCallback row_;
    void *user_;
    bool refused_ = false;
};

// Checks the arguments from the cheapest on, then builds the row format, the source and the output
// in that order. The output file comes after every check on the arguments, so a call refused for
// them does not touch the path.
int32_t write(PsdhostLibrary &library, const char *path, const PsdhostLimits *limits, int32_t width, int32_t height,
              int32_t kind, const uint8_t *palette, int32_t paletteSize, PsdhostRowCallback row, void *user, char *why,
              size_t whySize) {
    Limits l;
    if (!limitsFrom(limits, l))
        return fail(PSDHOST_BAD_ARGUMENT, "a record whose size is too small for this library", why, whySize);
    if (kind != PSDHOST_BITMAP && kind != PSDHOST_GREY8 && kind != PSDHOST_INDEXED && kind != PSDHOST_RGB)
        return fail(PSDHOST_BAD_ARGUMENT, "a document holds bitmap, 8-bit grey, indexed or RGB rows", why, whySize);
    if (width < 1 || height < 1)
        return fail(PSDHOST_BAD_ARGUMENT, "a document is at least one pixel wide and one tall", why, whySize);
    if (kind == PSDHOST_INDEXED && (palette == nullptr || paletteSize < 1 || paletteSize > 256))
        return fail(PSDHOST_BAD_ARGUMENT, "an indexed document needs a palette of 1 to 256 colours", why, whySize);
    RowFormat format = formatOfKind(kind, width, height);
    // Only an indexed document takes the palette; for other kinds it is ignored and may be null.
    // Colour 1 is read from bytes 3, 4 and 5.
    for (int32_t i = 0; kind == PSDHOST_INDEXED && i < paletteSize; ++i)
        format.palette.push_back(Rgb{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    const std::string refusal = imageRefusal(format, true, l);
    if (!refusal.empty()) return fail(PSDHOST_LIMIT, "refused: " + refusal, why, whySize);
    TargetKind target = TargetKind::Same;
    int depth = 0;
    std::string reason;
    // Also sets the depth that saveDocument() is given further down. A format it turns down counts
    // as the caller's mistake.
    if (!documentTarget(format, 0, target, depth, reason)) return fail(PSDHOST_BAD_ARGUMENT, reason, why, whySize);
    CallbackSource source(format, row, user);
    OutputFile out(path, true);
    if (!out.problem().empty())
        return fail(PSDHOST_WRITE_FAILED, "cannot write the document: " + out.problem(), why, whySize);
    const int32_t status = saveDocument(library.filter, out.writePath(), source, depth, reason);
    // The rows' side fails for the caller's refusal or for want of memory.
    if (status == kWriterFailed)
        return fail(source.refused() ? PSDHOST_STOPPED : PSDHOST_NO_MEMORY, reason, why, whySize);
    if (status != FLT_SUCCESS)
        return fail(PSDHOST_WRITE_FAILED,
                    failureOf("cannot write the document", status),
                    why, whySize);
    if (!out.commit(reason)) return fail(PSDHOST_WRITE_FAILED, reason, why, whySize);
    say("", why, whySize);
    return PSDHOST_OK;
}

// Runs a call, turning anything it throws into a status and a line.
template <typename Call> int32_t guarded(char *why, size_t whySize, Call call) {
    try {
        return call();
    } catch (const std::bad_alloc &) {
        return fail(PSDHOST_NO_MEMORY, "out of memory", why, whySize);
    } catch (...) {
        // Shares its status with a real lack of memory; only the line of text tells the two apart.
        return fail(PSDHOST_NO_MEMORY, "an unexpected failure", why, whySize);
    }
}

// Runs a call on the name a source is opened by, spooled where it must be.
template <typename Call>
int32_t withPathOf(const PsdhostSource &source, const PsdhostLimits *limits, char *why, size_t whySize, Call call) {
    // The limits are read here, before the source is looked at, because pathOfSource() needs them.
    // The calls made on the path read the same record again for themselves.
    Limits l;
    if (!limitsFrom(limits, l))
        return fail(PSDHOST_BAD_ARGUMENT, "a record whose size is too small for this library", why, whySize);
    return guarded(why, whySize, [&]() -> int32_t {
        // Owned by this scope, so a spooled document lasts until the call on its path has returned
        // and is let go after that, also when the call throws.
        std::unique_ptr<SpooledDocument> spool;
        std::string path, reason;
        const int32_t status = pathOfSource(source, l, spool, path, reason);
        if (status != PSDHOST_OK) return fail(status, reason, why, whySize);
        return call(path);
    });
}

}  // namespace

}  // namespace psdhost

using namespace psdhost;

extern "C" {

const char *psdhost_version(void) { return PSDHOST_VERSION_STRING; }

// The texts are literals: the caller must not free them, and they stay valid without a library
// loaded. An unknown number gets a text as well, never null.
const char *psdhost_status_text(int32_t status) {
    switch (status) {
    case PSDHOST_OK: return "done";
    case PSDHOST_CANNOT_OPEN: return "the file cannot be opened";
    case PSDHOST_NOT_A_DOCUMENT: return "not a Photoshop document of a version this library reads";
    case PSDHOST_LARGE_DOCUMENT: return "a large document (version 2, .psb)";
    case PSDHOST_COLOUR_MODE: return "a colour mode the filter does not read";
    case PSDHOST_UNSUPPORTED: return "a depth or channel layout the filter does not deliver";
    case PSDHOST_LIMIT: return "beyond the pixel or side limits";
    case PSDHOST_DAMAGED: return "the document is damaged or cut short";
    case PSDHOST_WRITE_FAILED: return "the output could not be written whole";
    case PSDHOST_STOPPED: return "stopped by the caller";
    case PSDHOST_BAD_ARGUMENT: return "an argument that makes no sense";
    case PSDHOST_NO_FILTER: return "the filter or its kernel library cannot be loaded";
    case PSDHOST_NO_MEMORY: return "out of memory";
    default: return "an unknown status";
    }
}

// The caller sets size before the call. A null record or one that is too small is left untouched,
// and as nothing is returned, the caller gets no sign of it.
void PSDHOST_CURRENT(psdhost_default_limits)(PsdhostLimits *limits) {
    if (limits == nullptr || limits->size < offsetof(PsdhostLimits, allow_oversize) + sizeof limits->allow_oversize)
        return;
    const Limits l;
    limits->max_pixels = l.maxPixels;
    limits->allow_oversize = l.allowOversize ? 1 : 0;
}

// Null means failure, with the reason in why. Until release() the handle belongs to the
// unique_ptr, so a filter that fails to load, or an exception on the way, frees it.
PsdhostLibrary *psdhost_load(const char *filterPath, char *why, size_t whySize) {
    try {
        auto library = std::make_unique<PsdhostLibrary>();
        std::string reason;
        if (!loadFilterLibrary(filterPath != nullptr ? filterPath : "", library->filter, reason)) {
            say(reason, why, whySize);
            return nullptr;
        }
        say("", why, whySize);
        return library.release();
    } catch (...) {
        say("out of memory", why, whySize);
        return nullptr;
    }
}

// Deleting null does nothing, so a caller may pass on the result of a failed load.
void psdhost_unload(PsdhostLibrary *library) { delete library; }

// The text belongs to the library, so the pointer must not be used after psdhost_unload. A null
// library gives an empty text.
const char *psdhost_filter_path(const PsdhostLibrary *library) {
    return library != nullptr ? library->filter.filterPath.c_str() : "";
}

const char *psdhost_kernel_path(const PsdhostLibrary *library) {
    return library != nullptr ? library->filter.kernelPath.c_str() : "";
}

int32_t PSDHOST_CURRENT(psdhost_describe)(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits,
                         PsdhostDocument *out, char *why, size_t whySize) {
    if (library == nullptr || path == nullptr || out == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, path or record", why, whySize);
    Limits l;
    if (!limitsFrom(limits, l) || !fitsDocument(out))
        return fail(PSDHOST_BAD_ARGUMENT, "a record whose size is too small for this library", why, whySize);
    return guarded(why, whySize, [&]() -> int32_t {
        // A description does no pixel work: transparent colours are not examined.
        const Opened opened = openDocument(library->filter, path, l, Reach::Description, false);
        // With no flags set, this is the kind a plain psdhost_read would deliver, so a transparent
        // 16-bit document is described without its alpha.
        RowFormat rows = ownKindOf(opened.description, 0);
        rows.palette = opened.description.palette;
        // Comes before the refusal is returned, so the caller gets what was learned of a document
        // that cannot be read.
        fill(*out, opened, rows, 0);
        if (!opened.ok()) return fail(statusOf(opened.refusal), opened.why, why, whySize);
        say("", why, whySize);
        return PSDHOST_OK;
    });
}

int32_t PSDHOST_CURRENT(psdhost_read)(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits, uint32_t flags,
                     int32_t blockRows, PsdhostRowsCallback rows, void *user, PsdhostDocument *described, char *why,
                     size_t whySize) {
    if (library == nullptr || path == nullptr || rows == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, path or row callback", why, whySize);
    // The null checks stand outside because they need no protection; what allocates or calls into
    // the library runs inside, where an exception becomes a status.
    return guarded(why, whySize, [&] {
        return psdhost::readInBlocks(*library, path, limits, flags, blockRows, rows, user, described, why, whySize);
    });
}

int32_t PSDHOST_CURRENT(psdhost_write)(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits, int32_t width,
                      int32_t height, int32_t kind, const uint8_t *palette, int32_t paletteSize, PsdhostRowCallback row,
                      void *user, char *why, size_t whySize) {
    if (library == nullptr || path == nullptr || row == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, path or row callback", why, whySize);
    return guarded(why, whySize, [&] {
        return psdhost::write(*library, path, limits, width, height, kind, palette, paletteSize, row, user, why,
                              whySize);
    });
}

}  // extern "C"

int32_t psdhost_describe_source(PsdhostLibrary *library, const PsdhostSource *source, const PsdhostLimits *limits,
                                PsdhostDocument *out, char *why, size_t whySize) {
    if (library == nullptr || source == nullptr || out == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, source or record", why, whySize);
    return withPathOf(*source, limits, why, whySize, [&](const std::string &path) {
        // Goes through the current form by its own name, which takes the 1.1 record. Its checks
        // and its guard run again inside this one, which does no harm, as they give plain
        // statuses.
        return PSDHOST_CURRENT(psdhost_describe)(library, path.c_str(), limits, out, why, whySize);
    });
}

int32_t psdhost_write_png(PsdhostLibrary *library, const char *document, const char *png, const PsdhostLimits *limits,
                          uint32_t flags, uint32_t threads, char *why, size_t whySize) {
    if (library == nullptr || document == nullptr || png == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, document or PNG path", why, whySize);
    return guarded(why, whySize, [&] { return psdhost::writePng(*library, document, png, limits, flags, threads, why, whySize); });
}

int32_t psdhost_read_source(PsdhostLibrary *library, const PsdhostSource *source, const PsdhostLimits *limits,
                            uint32_t flags, int32_t blockRows, PsdhostRowsCallback rows, void *user,
                            PsdhostDocument *described, char *why, size_t whySize) {
    if (library == nullptr || source == nullptr || rows == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, source or row callback", why, whySize);
    // The path lives only as long as the call made on it, so the whole read, with all its
    // callbacks, happens inside this function.
    return withPathOf(*source, limits, why, whySize, [&](const std::string &path) {
        return psdhost::readInBlocks(*library, path.c_str(), limits, flags, blockRows, rows, user, described, why,
                                     whySize);
    });
}

int32_t psdhost_read_into(PsdhostLibrary *library, const PsdhostSource *source, const PsdhostLimits *limits,
                          uint32_t flags, PsdhostRowPlace place, void *user, PsdhostDocument *described, char *why,
                          size_t whySize) {
    if (library == nullptr || source == nullptr || place == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, source or row place", why, whySize);
    return withPathOf(*source, limits, why, whySize, [&](const std::string &path) {
        return psdhost::readInPlace(*library, path.c_str(), limits, flags, place, user, described, why, whySize);
    });
}

// The calls' current forms are the default version of the public names;
// their 1.0 forms are in c_interface_1_0.cpp.
#if !defined(_WIN32)
__asm__(".symver psdhost_default_limits_current, psdhost_default_limits@@PSDHOST_1.1");
// In these directives @@ marks the version that newly linked programs get, while programs linked
// to an older version keep that one. The name before the comma must be what PSDHOST_CURRENT makes
// of the function defined above, or the symbol is not found.
__asm__(".symver psdhost_describe_current, psdhost_describe@@PSDHOST_1.1");
__asm__(".symver psdhost_read_current, psdhost_read@@PSDHOST_1.1");
__asm__(".symver psdhost_write_current, psdhost_write@@PSDHOST_1.1");
#endif
