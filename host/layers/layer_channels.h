// A layer's channels read row by row, each in its own compression (raw,
// PackBits, ZIP, ZIP with prediction): a few rows of memory a channel,
// whatever the layer's size. Its colours come first, then its
// transparency (opaque where it has none), with its user mask applied
// where asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/document/document_header.h"
#include "host/layers/layer_record.h"
#include "host/load/planes_to_rows.h"
#include "host/system/positioned_file.h"

namespace psdhost {

class ChannelDecoder;
class MaskRows;

class LayerChannelRows : public ChannelRows {
public:
    // colours: how many colour channels the document's mode has.
    LayerChannelRows(const std::string &path, const DocumentHeader &document, const Layer &layer, int colours,
                     bool withMask);
    // The same on a file others read too (the layers of a composite).
    LayerChannelRows(PositionedFile &file, const DocumentHeader &document, const Layer &layer, int colours,
                     bool withMask);
    ~LayerChannelRows() override;
    bool opened() const override { return file_->opened(); }
    bool locate(int32_t channels) override;
    bool readChannelRow(int32_t channel, int32_t y, uint8_t *out) override;
    // Why the last read failed, in words.
    const std::string &problem() const { return problem_; }

private:
    bool applyMask(int32_t y, uint8_t *alpha);

    std::unique_ptr<PositionedFile> ownFile_;
    PositionedFile *file_;
    const DocumentHeader &document_;
    const Layer &layer_;
    int colours_;
    bool withMask_;
    int64_t rowBytes_;
    std::vector<std::unique_ptr<ChannelDecoder>> decoders_;  // colours, then transparency; null: none in the file
    bool maskApplied_ = false;
    std::unique_ptr<MaskRows> mask_;
    std::vector<float> maskValues_;
    std::string problem_;
};

}  // namespace psdhost
