#include "host/pipeline/kept_rows.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "host/colour/matte.h"
#include "host/colour/matte_detection.h"
#include "host/system/split_work.h"
#include "host/colour/srgb_writer.h"

namespace psdhost {

namespace {

// Passes rows to the sink, watching them for a sample that breaks the
// matte's bound; the sink's finish waits for the white to come out.
class WatchedRows : public RowWriter {
public:
    explicit WatchedRows(KeptRows &sink) : sink_(sink) {}
    bool begin(const RowFormat &format, std::string &why) override {
        bound_.begin(format);
        format_ = format;
        return sink_.begin(format, why);
    }
    bool writeRow(const uint8_t *row, std::string &why) override {
        bound_.look(row);
        return sink_.writeRow(row, why);
    }
    bool finish(std::string &) override { return true; }
    StoredColours colours() const { return bound_.colours(); }
    const RowFormat &format() const { return format_; }

private:
    KeptRows &sink_;
    MatteBound bound_;
    RowFormat format_;
};

// Rows are asked for a batch at a time on the reading thread, as the sink
// wants, and the batch split among the threads: the addresses held stay a
// batch whatever the height.
constexpr int32_t kRowsABatch = 256;

bool takeOutMatteInPlace(KeptRows &sink, const RowFormat &format, std::string &why) {
    const std::unique_ptr<SplitWork> parts = helpersForPicture(int64_t{format.width} * format.height);
    std::vector<uint8_t *> rows(static_cast<size_t>(std::min(kRowsABatch, std::max(format.height, 0))));
    const SplitWork::Part unmatte = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) takeOutMatte(rows[i], rows[i], format, AlphaHandling::RemoveMatte);
    };
    for (int32_t y = 0; y < format.height; y += kRowsABatch) {
        const int32_t count = std::min(kRowsABatch, format.height - y);
        for (int32_t i = 0; i < count; ++i) {
            rows[static_cast<size_t>(i)] = sink.kept(y + i);
            if (rows[static_cast<size_t>(i)] == nullptr) {
                why = "stopped by the caller";
                return false;
            }
        }
        if (parts) parts->run(static_cast<size_t>(count), unmatte);
        else unmatte(0, static_cast<size_t>(count));
    }
    return true;
}

}  // namespace

bool oneLoadServes(const Description &d, const RowsWanted &wanted) {
    const bool alphaLast = d.rows.kind == ImageKind::Rgba || d.rows.kind == ImageKind::GreyAlpha;
    // Rows drawn from the layers hold no matte: they take the pipeline's one way.
    if (d.drawnFromLayers || !d.transparent || !alphaLast || d.rows.bitDepth != 8 || wanted.keepMatte || !wanted.holdsAlpha) return false;
    if (wanted.srgb && needsSrgbConversion(d.facts)) return false;
    TargetKind target = TargetKind::Same;
    std::string why;
    return wanted.kind && wanted.kind(d.rows, target, why) && target == TargetKind::Same;
}

int32_t readDocumentRowsOnce(const FilterLibrary &lib, const std::string &path, Description &d, KeptRows &sink,
                             std::string &why) {
    WatchedRows watched(sink);
    const int32_t status = loadDocument(lib, path, d.document, watched, why);
    if (status != FLT_SUCCESS) return status;
    d.colourChecked = true;
    d.storedColours = watched.colours();
    if (d.storedColours == StoredColours::OverWhite && !takeOutMatteInPlace(sink, watched.format(), why))
        return kWriterFailed;
    return sink.finish(why) ? status : kWriterFailed;
}

}  // namespace psdhost
