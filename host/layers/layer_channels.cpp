/*
 * Supplies a layer's pixels one channel row at a time. locate must come first: it pairs each
 * requested channel with a started decoder, or with null where the layer has none, and prepares
 * the user mask if asked. readChannelRow then takes the next row from that decoder, or fills in a
 * constant one, and passes transparency through applyMask. The decoders and the mask read through
 * the same file, and failures leave their reason in problem_.
 */
#include "host/layers/layer_channels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "host/layers/channel_decoder.h"
#include "host/layers/mask_rows.h"
#include "psd/format.h"

namespace psdhost {

namespace {

const LayerChannel *channelWithId(const Layer &layer, int16_t id) {
    for (const LayerChannel &c : layer.channels)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace

LayerChannelRows::LayerChannelRows(const std::string &path, const DocumentHeader &document, const Layer &layer,
                                   int colours, bool withMask)
    : LayerChannelRows(*new PositionedFile(path), document, layer, colours, withMask) {
    // The other constructor has stored the new file in file_; ownership passes to ownFile_ here,
    // while a shared file leaves ownFile_ empty.
    ownFile_.reset(file_);
}

// The header and layer are kept by reference and must outlive this object, as must the file.
LayerChannelRows::LayerChannelRows(PositionedFile &file, const DocumentHeader &document, const Layer &layer,
                                   int colours, bool withMask)
    : file_(&file), document_(document), layer_(layer), colours_(colours), withMask_(withMask),
      rowBytes_(psd::channelRowLength(document.depth, static_cast<int32_t>(layer.bounds.width()))) {}

LayerChannelRows::~LayerChannelRows() = default;

bool LayerChannelRows::locate(int32_t channels) {
    const bool large = document_.version == psd::kLargeDocumentVersion;
    const int64_t rows = layer_.bounds.height();
    decoders_.clear();
    for (int32_t c = 0; c < channels; ++c) {
        // With three colours, places 0, 1 and 2 are ids 0, 1 and 2, and place 3 is id -1.
        const int16_t id = c < colours_ ? static_cast<int16_t>(c) : kTransparencyChannel;
        const LayerChannel *channel = channelWithId(layer_, id);
        if (channel == nullptr || channel->start < 0) {
            if (channel != nullptr) {
                problem_ = "channel " + std::to_string(id) + " lies past the layer section's end";
                return false;
            }
            // The null keeps the place, so that decoders_ stays indexed by channel number.
            decoders_.push_back(nullptr);
            continue;
        }
        decoders_.push_back(std::make_unique<ChannelDecoder>(*file_, *channel, rows, rowBytes_, document_.depth, large));
        if (!decoders_.back()->start(problem_)) {
            problem_ = "channel " + std::to_string(id) + ": " + problem_;
            return false;
        }
    }
    if (withMask_) {
        mask_ = std::make_unique<MaskRows>(*file_, document_, layer_);
        if (!mask_->start(maskApplied_, problem_)) return false;
        maskValues_.assign(static_cast<size_t>(layer_.bounds.width()), 1.0f);
    }
    return true;
}

// A decoder only moves forward, so each channel's rows must be asked for from 0 down without gaps;
// y itself serves the mask and the message.
bool LayerChannelRows::readChannelRow(int32_t channel, int32_t y, uint8_t *out) {
    const auto c = static_cast<size_t>(channel);
    if (c >= decoders_.size()) return false;
    if (decoders_[c] == nullptr) {
        // No such channel in the file: a colour is 0, transparency opaque.
        if (channel < colours_) {
            std::memset(out, 0, static_cast<size_t>(rowBytes_));
        } else if (document_.depth == 32) {
            // These bytes are 1.0 as a big-endian float, since out holds samples in the file's
            // byte order.
            for (int64_t x = 0; x < rowBytes_ / 4; ++x) std::memcpy(out + 4 * x, "\x3f\x80\x00\x00", 4);
        } else {
            std::memset(out, 0xFF, static_cast<size_t>(rowBytes_));
        }
    } else if (!decoders_[c]->nextRow(out)) {
        problem_ = "channel " + std::to_string(channel < colours_ ? channel : -1) + " is damaged at row " +
                   std::to_string(y);
        return false;
    }
    // Only transparency is masked; colour rows leave as they were decoded.
    return channel < colours_ || !maskApplied_ || applyMask(y, out);
}

// The user mask's value over each pixel of the row scales the transparency.
bool LayerChannelRows::applyMask(int32_t y, uint8_t *alpha) {
    const int64_t width = layer_.bounds.width();
    // The mask is addressed in canvas coordinates: row 5 of a layer whose top is 100 is canvas row
    // 105, widened to 64 bits before the sum.
    if (!mask_->values(int64_t{layer_.bounds.top} + y, layer_.bounds.left, width, maskValues_.data())) {
        problem_ = "its user mask is damaged";
        return false;
    }
    for (int64_t x = 0; x < width; ++x) {
        const float v = maskValues_[static_cast<size_t>(x)];
        if (document_.depth == 16) {
            // Full opacity at a mask value of 0.5 is 32767.5, rounded to 32768 and stored as 80
            // 00.
            const auto scaled = static_cast<uint32_t>(std::lround(psd::readBe16(alpha + 2 * x) * v));
            alpha[2 * x] = static_cast<uint8_t>(scaled >> 8);
            alpha[2 * x + 1] = static_cast<uint8_t>(scaled);
        } else if (document_.depth == 32) {
            uint32_t bits = psd::readBe32(alpha + 4 * x);
            float light = 0;
            // The bits are copied to a float, scaled unrounded, then written back high byte first.
            std::memcpy(&light, &bits, 4);
            light *= v;
            std::memcpy(&bits, &light, 4);
            for (int b = 0; b < 4; ++b) alpha[4 * x + b] = static_cast<uint8_t>(bits >> (24 - 8 * b));
        } else {
            alpha[x] = static_cast<uint8_t>(std::lround(alpha[x] * v));
        }
    }
    return true;
}

}  // namespace psdhost
