#include "host/layers/mask_rows.h"

#include <cstring>

#include "psd/format.h"

namespace psdhost {

MaskRows::MaskRows(PositionedFile &file, const DocumentHeader &document, const Layer &layer)
    : document_(document), layer_(layer), file_(file) {}

bool MaskRows::start(bool &applies, std::string &why) {
    const LayerMask &m = layer_.ownMask();
    applies = m.present && !m.disabled();
    if (!applies) return true;
    const LayerBounds &b = m.bounds;
    if (b.width() > psd::kLargeDocumentSideLimit || b.height() > psd::kLargeDocumentSideLimit) {
        why = "its user mask's bounds are wider or taller than any document";
        return false;
    }
    const LayerChannel *channel = nullptr;
    for (const LayerChannel &c : layer_.channels)
        if (c.id == layer_.ownMaskChannel()) channel = &c;
    // A mask of empty bounds, or without its channel, is its default
    // colour everywhere.
    if (channel == nullptr || channel->start < 0 || b.width() == 0 || b.height() == 0) return true;
    const int64_t rowBytes = psd::channelRowLength(document_.depth, static_cast<int32_t>(b.width()));
    decoder_ = std::make_unique<ChannelDecoder>(file_, *channel, b.height(), rowBytes, document_.depth,
                                                document_.version == psd::kLargeDocumentVersion);
    if (!decoder_->start(why)) {
        why = "its user mask: " + why;
        return false;
    }
    row_.assign(static_cast<size_t>(rowBytes), 0);
    return true;
}

// Invariant: a sample is read only where a mask row was read and its
// column lies inside the mask's bounds, so within row_, of the bounds'
// width.
bool MaskRows::values(int64_t y, int64_t left, int64_t count, float *out) {
    const LayerMask &m = layer_.ownMask();
    const int64_t maskY = y - m.bounds.top;
    const bool rowInside = decoder_ != nullptr && maskY >= 0 && maskY < m.bounds.height();
    while (rowInside && rowsRead_ <= maskY) {
        if (!decoder_->nextRow(row_.data())) return false;
        ++rowsRead_;
    }
    // A density below full hides only its share of what the mask hides.
    const float density = layer_.userMask.density / 255.0f;
    const auto weighed = [density](float v) { return 1 - density * (1 - v); };
    const float outside = weighed(m.defaultColour / 255.0f);
    for (int64_t x = 0; x < count; ++x) {
        const int64_t maskX = left + x - m.bounds.left;
        if (!rowInside || maskX < 0 || maskX >= m.bounds.width()) {
            out[x] = outside;
            continue;
        }
        const auto i = static_cast<size_t>(maskX);
        if (document_.depth == 16) {
            out[x] = weighed(psd::readBe16(&row_[2 * i]) / 65535.0f);
        } else if (document_.depth == 32) {
            const uint32_t bits = psd::readBe32(&row_[4 * i]);
            std::memcpy(&out[x], &bits, 4);
            out[x] = weighed(out[x]);
        } else {
            out[x] = weighed(row_[i] / 255.0f);
        }
    }
    return true;
}

}  // namespace psdhost
