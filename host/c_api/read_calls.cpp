#include "host/c_api/read_calls.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/colour/srgb_writer.h"
#include "host/load/status_text.h"
#include "host/png/png_effort.h"
#include "host/rows/row_convert.h"
#include "host/system/output_file.h"

namespace psdhost {

namespace {

// A row of 16- or 32-bit samples, high byte first from the filter, in the
// machine's order; bytes as they are.
void copyInMachineOrder(const uint8_t *row, uint8_t *to, size_t rowBytes, int32_t bitDepth) {
    if (bitDepth == 16) {
        for (size_t i = 0; i + 1 < rowBytes; i += 2) {
            const uint16_t v = static_cast<uint16_t>(row[i] << 8 | row[i + 1]);
            std::memcpy(to + i, &v, 2);
        }
    } else if (bitDepth == 32) {
        for (size_t i = 0; i + 3 < rowBytes; i += 4) {
            const uint32_t v = uint32_t{row[i]} << 24 | uint32_t{row[i + 1]} << 16 | uint32_t{row[i + 2]} << 8 | row[i + 3];
            std::memcpy(to + i, &v, 4);
        }
    } else if (rowBytes > 0) {
        std::memcpy(to, row, rowBytes);
    }
}

// Gathers rows into blocks for the caller's callback.
class BlockWriter : public Destination {
public:
    BlockWriter(int32_t blockRows, PsdhostRowsCallback callback, void *user)
        : blockRows_(std::max(1, blockRows)), callback_(callback), user_(user) {}

    bool begin(const RowFormat &format, std::string &) override {
        format_ = format;
        rowBytes_ = format.rowBytes();
        capacity_ = static_cast<size_t>(std::min(blockRows_, std::max(1, format.height)));
        // A block of one row of bytes as they are is handed over in place.
        inPlace_ = capacity_ == 1 && format.bitDepth <= 8;
        if (!inPlace_) block_.assign(rowBytes_ * capacity_, 0);
        return true;
    }
    bool writeRow(const uint8_t *row, std::string &why) override {
        if (inPlace_) return pass(row, why);
        copyInMachineOrder(row, block_.data() + held_ * rowBytes_, rowBytes_, format_.bitDepth);
        return ++held_ < capacity_ || hand(why);
    }
    bool finish(std::string &why) override { return held_ == 0 || hand(why); }
    bool stopped() const override { return stopped_; }
    bool keepsRows() const override { return false; }
    uint8_t *kept(int32_t) override { return nullptr; }

private:
    bool hand(std::string &why) {
        const int more = callback_(user_, block_.data(), next_, static_cast<int32_t>(held_), rowBytes_);
        next_ += static_cast<int32_t>(held_);
        held_ = 0;
        return more != 0 || stop(why);
    }
    bool pass(const uint8_t *row, std::string &why) {
        const int more = callback_(user_, row, next_++, 1, rowBytes_);
        return more != 0 || stop(why);
    }
    bool stop(std::string &why) {
        stopped_ = true;
        why = "stopped by the caller";
        return false;
    }

    int32_t blockRows_;
    PsdhostRowsCallback callback_;
    void *user_;
    RowFormat format_;
    size_t rowBytes_ = 0, capacity_ = 1, held_ = 0;
    bool inPlace_ = false;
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
    uint8_t *kept(int32_t y) override {
        uint8_t *at = place_(user_, y, rowBytes_);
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

}  // namespace

std::unique_ptr<Destination> blockDestination(int32_t blockRows, PsdhostRowsCallback callback, void *user) {
    return std::make_unique<BlockWriter>(blockRows, callback, user);
}

// 8-bit RGB, or RGBA where there is transparency, when RGB is asked for.
TargetKind targetOf(const RowFormat &from, uint32_t flags) {
    if ((flags & PSDHOST_READ_RGB) == 0) return TargetKind::Same;
    const bool rgb8 = (from.kind == ImageKind::Rgb || from.kind == ImageKind::Rgba) && from.bitDepth == 8;
    if (rgb8) return TargetKind::Same;
    return from.kind == ImageKind::GreyAlpha || from.kind == ImageKind::Rgba ? TargetKind::Rgba8 : TargetKind::Rgb8;
}

constexpr uint32_t kReadFlags =
    PSDHOST_READ_RGB | PSDHOST_READ_KEEP_MATTE | PSDHOST_READ_STOP_IS_OK | PSDHOST_READ_SRGB | PSDHOST_READ_ALPHA16 |
    PSDHOST_READ_STORED_LIGHT | PSDHOST_READ_FROM_LAYERS;

// The rows a read with these flags delivers: the document's own kind, or
// 8-bit RGB where RGB is asked for.
RowFormat deliveredKindOf(const Description &d, uint32_t flags) {
    RowFormat f = ownKindOf(d, flags);
    if (targetOf(f, flags) == TargetKind::Rgba8) {
        f.kind = ImageKind::Rgba;
        f.bitDepth = 8;
    } else if (targetOf(f, flags) == TargetKind::Rgb8) {
        f.kind = ImageKind::Rgb;
        f.bitDepth = 8;
        f.palette.clear();
    }
    return f;
}

// A 32-bit document's light as the floats it stores, where asked for and
// no 8-bit RGB is: its rows then are floats, in the light's own kind.
void keepStoredLight(Description &d, uint32_t flags) {
    if ((flags & PSDHOST_READ_STORED_LIGHT) == 0 || (flags & PSDHOST_READ_RGB) != 0 || d.document.header.depth != 32) return;
    d.document.storedLight = true;
    d.rows.bitDepth = 32;
    d.rows.linearLight = false;
}

RowsWanted rowsWantedOf(const Description &d, uint32_t flags, bool srgb) {
    RowsWanted wanted;
    wanted.keepMatte = (flags & PSDHOST_READ_KEEP_MATTE) != 0;
    wanted.srgb = srgb;
    wanted.holdsAlpha = !deepAlphaLeftOut(d, flags);
    wanted.kind = [flags](const RowFormat &from, TargetKind &target, std::string &) {
        target = targetOf(from, flags);
        return true;
    };
    return wanted;
}

// PSDHOST_OK with the limits taken, or what is wrong with a read's arguments.
int32_t takeReadArguments(const PsdhostLimits *limits, uint32_t flags, const PsdhostDocument *described, Limits &l,
                          char *why, size_t whySize) {
    if (!limitsFrom(limits, l) || !fitsDocument(described))
        return fail(PSDHOST_BAD_ARGUMENT, "a record whose size is too small for this library", why, whySize);
    if ((flags & ~kReadFlags) != 0) return fail(PSDHOST_BAD_ARGUMENT, "unknown read flags", why, whySize);
    return PSDHOST_OK;
}

// The pipeline's failure as a status and its line.
int32_t failedAs(const PipelineFailure &failure, char *why, size_t whySize) {
    switch (failure.stop) {
    case PipelineStop::Refused: return fail(statusOf(failure.refusal), failure.why, why, whySize);
    case PipelineStop::NotDrawable: return fail(PSDHOST_UNSUPPORTED, failure.why, why, whySize);
    case PipelineStop::NoSuchLayer:
    case PipelineStop::LayerWithoutPixels: return fail(PSDHOST_BAD_ARGUMENT, failure.why, why, whySize);
    case PipelineStop::Sink: return fail(PSDHOST_NO_MEMORY, failure.why, why, whySize);
    case PipelineStop::Reading:
    case PipelineStop::None: break;
    }
    return fail(PSDHOST_DAMAGED, failure.why, why, whySize);
}

OpenChoices openChoices(const Limits &l, uint32_t flags, Reach reach, bool checkColours) {
    OpenChoices choices;
    choices.limits = l;
    choices.reach = reach;
    choices.checkColours = checkColours;
    choices.fromLayers = (flags & PSDHOST_READ_FROM_LAYERS) != 0;
    return choices;
}

int32_t read(PsdhostLibrary &library, const char *path, const Limits &l, uint32_t flags, Destination &destination,
             PsdhostDocument *described, char *why, size_t whySize) {
    DocumentPipeline pipeline(library.filter, path);
    const bool opened = pipeline.open(openChoices(l, flags, Reach::Load, false));
    if (!opened && pipeline.failure().stop == PipelineStop::NotDrawable) return failedAs(pipeline.failure(), why, whySize);
    Description &d = pipeline.description();
    const bool srgb = opened && convertsToSrgb(d.facts, (flags & PSDHOST_READ_SRGB) != 0);
    // Rows the caller keeps let the white come out after a single load.
    const bool once = opened && destination.keepsRows() && oneLoadServes(d, rowsWantedOf(d, flags, srgb));
    // How transparent colours are stored is worth a pass only where the
    // transparency is delivered and its matte taken out; before the light
    // is kept as stored, since the pass reads the rows the matte lies in.
    if (opened && !once && (flags & PSDHOST_READ_KEEP_MATTE) == 0 && !deepAlphaLeftOut(d, flags))
        pipeline.examineStoredColours();
    keepStoredLight(d, flags);
    if (!opened) {
        if (described != nullptr) fill(*described, pipeline.opened(), ownKindOf(d, flags), flags);
        return failedAs(pipeline.failure(), why, whySize);
    }
    // Rows converted to sRGB are described so.
    Opened converted;
    if (srgb) {
        converted = pipeline.opened();
        converted.description.facts = convertedToSrgb(d.facts);
    }
    // A single load, which learns how the colours are stored, never
    // converts them (see oneLoadServes): the converted copy, made after the
    // pass, already knows.
    const Opened &delivered = srgb ? converted : pipeline.opened();
    const RowsWanted wanted = rowsWantedOf(d, flags, srgb);
    const auto describe = [&] {
        if (described != nullptr) fill(*described, delivered, deliveredKindOf(d, flags), flags);
    };
    // The caller may look at the description from the first block on.
    describe();
    const bool done = once ? pipeline.readOnce(destination) : pipeline.read(wanted, destination);
    describe();
    return readEnd(destination, flags, done, pipeline.failure(), why, whySize);
}

int32_t readEnd(const Destination &destination, uint32_t flags, bool done, const PipelineFailure &failure, char *why,
                size_t whySize) {
    if (destination.stopped()) {
        if ((flags & PSDHOST_READ_STOP_IS_OK) == 0) return fail(PSDHOST_STOPPED, "stopped by the caller", why, whySize);
        say("", why, whySize);
        return PSDHOST_OK;
    }
    if (!done) return failedAs(failure, why, whySize);
    say("", why, whySize);
    return PSDHOST_OK;
}

int32_t readInBlocks(PsdhostLibrary &library, const char *path, const PsdhostLimits *limits, uint32_t flags,
                     int32_t blockRows, PsdhostRowsCallback rows, void *user, PsdhostDocument *described, char *why,
                     size_t whySize) {
    Limits l;
    const int32_t taken = takeReadArguments(limits, flags, described, l, why, whySize);
    if (taken != PSDHOST_OK) return taken;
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

constexpr uint32_t kPngFlags = PSDHOST_READ_KEEP_MATTE | PSDHOST_READ_SRGB | PSDHOST_READ_FROM_LAYERS;

// The document's rows in its own kind, straight into a PNG, as psdtool
// convert writes one.
int32_t writePng(PsdhostLibrary &library, const char *document, const char *png, const PsdhostLimits *limits,
                 uint32_t flags, uint32_t threads, char *why, size_t whySize) {
    Limits l;
    if (!limitsFrom(limits, l)) return fail(PSDHOST_BAD_ARGUMENT, "a record whose size is too small for this library", why, whySize);
    if ((flags & ~kPngFlags) != 0) return fail(PSDHOST_BAD_ARGUMENT, "flags a PNG takes no part of", why, whySize);
    DocumentPipeline pipeline(library.filter, document);
    if (!pipeline.open(openChoices(l, flags, Reach::Load, (flags & (PSDHOST_READ_KEEP_MATTE | PSDHOST_READ_FROM_LAYERS)) == 0)))
        return failedAs(pipeline.failure(), why, whySize);
    RowsWanted wanted;
    wanted.keepMatte = (flags & PSDHOST_READ_KEEP_MATTE) != 0;
    wanted.srgb = convertsToSrgb(pipeline.description().facts, (flags & PSDHOST_READ_SRGB) != 0);
    wanted.kind = [](const RowFormat &, TargetKind &target, std::string &) {
        target = TargetKind::Same;
        return true;
    };
    // More threads than bands a picture has would only wait.
    const unsigned bands = std::min(threads, 256u);
    OutputFile out(png, false);
    if (!out.problem().empty()) return fail(PSDHOST_WRITE_FAILED, "cannot write the PNG: " + out.problem(), why, whySize);
    if (!pipeline.readIntoPng(wanted, out.writePath(), PngEffort::Fast, bands)) {
        if (pipeline.failure().stop != PipelineStop::Sink) return failedAs(pipeline.failure(), why, whySize);
        return fail(PSDHOST_WRITE_FAILED, "cannot write the PNG: " + pipeline.failure().why, why, whySize);
    }
    std::string reason;
    if (!out.commit(reason)) return fail(PSDHOST_WRITE_FAILED, reason, why, whySize);
    say("", why, whySize);
    return PSDHOST_OK;
}

}  // namespace psdhost
