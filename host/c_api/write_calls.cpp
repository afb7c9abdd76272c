/*
 * Saves a document by letting the filter pull rows from the caller's callback. Arguments, limits
 * and the target depth are settled before the output file is opened, so a refusal there touches no
 * file. CallbackSource then stands between saveDocument and the callback and remembers a refusal,
 * which later decides the status. The output is committed only after the save has succeeded.
 */
#include "host/c_api/write_calls.h"

#include "host/load/status_text.h"
#include "host/rows/row_convert.h"
#include "host/system/output_file.h"

namespace psdhost {

namespace {

// Kinds not listed fall to RGB, so write turns unknown ones away before calling this. Only bitmap
// sets a depth; the others keep RowFormat's own default.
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
    bool rowAt(int32_t y, uint8_t *out, std::string &why) override {
        // The callback answers nonzero for a row it filled and 0 to stop, the reverse of a status
        // where 0 is success.
        if (row_(user_, y, out) != 0) return true;
        // Kept because the save's status alone does not tell a caller's stop from a lack of
        // memory.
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

}  // namespace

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
    // The upper bound of 256 is what an 8-bit index can reach. The palette is looked at for
    // indexed documents only, so other kinds may pass null.
    if (kind == PSDHOST_INDEXED && (palette == nullptr || paletteSize < 1 || paletteSize > 256))
        return fail(PSDHOST_BAD_ARGUMENT, "an indexed document needs a palette of 1 to 256 colours", why, whySize);
    RowFormat format = formatOfKind(kind, width, height);
    // The palette is packed as three bytes a colour: colour 2 comes from bytes 6, 7 and 8, so
    // paletteSize counts colours and the caller's array holds three times as many bytes.
    for (int32_t i = 0; kind == PSDHOST_INDEXED && i < paletteSize; ++i)
        format.palette.push_back(Rgb{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
    const std::string refusal = imageRefusal(format, true, l);
    if (!refusal.empty()) return fail(PSDHOST_LIMIT, "refused: " + refusal, why, whySize);
    TargetKind target = TargetKind::Same;
    int depth = 0;
    std::string reason;
    if (!documentTarget(format, 0, target, depth, reason)) return fail(PSDHOST_BAD_ARGUMENT, reason, why, whySize);
    CallbackSource source(format, row, user);
    OutputFile out(path, true);
    if (!out.problem().empty())
        return fail(PSDHOST_WRITE_FAILED, "cannot write the document: " + out.problem(), why, whySize);
    // Written to the output's write path rather than to path itself; the document takes its final
    // name at commit, and each return before that leaves it uncommitted.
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

}  // namespace psdhost
