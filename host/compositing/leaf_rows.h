// A layer's stored pixels as a drawing needs them: a band of rows at a
// time, as floats from 0 to 1 (colours then alpha), its user mask applied,
// only the columns that lie on the canvas.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/document/document_header.h"
#include "host/layers/layer_channels.h"
#include "host/layers/layer_record.h"
#include "host/system/positioned_file.h"

namespace psdhost {

// Rows drawn at a time, at most: each layer's rows are read once, in order,
// as the bands move down. A band of a wide canvas has fewer, so that a
// layer's band holds no more than about kBandBytes of floats.
constexpr int32_t kBandRows = 64;
constexpr int64_t kBandBytes = 2 << 20;

// The rows of the canvas's bands: kBandRows, or fewer for a wide one.
inline int32_t bandRowsFor(int64_t width, int colours) {
    const int64_t rowBytes = std::max<int64_t>(1, width) * (colours + 1) * static_cast<int64_t>(sizeof(float));
    return static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / rowBytes, 1, kBandRows));
}

// The colour channels a drawing of the document has: 1 of grey, 3 of RGB.
inline int coloursOf(const DocumentHeader &h) { return h.mode == psd::PSD_MODE_GRAYSCALE ? 1 : 3; }

// One pixel layer's rows as the bands need them, its mask applied.
class LeafRows {
public:
    // Only the columns on the canvas are kept, so a layer costs no more
    // floats than the canvas is wide.
    // withMask: its user mask applied.
    LeafRows(PositionedFile &file, const DocumentHeader &h, const Layer &layer, int32_t bandRows, bool withMask)
        : h_(h), layer_(layer), colours_(coloursOf(h)), rows_(file, h, layer, colours_, withMask),
          first_(std::max<int64_t>(0, layer.bounds.left)), last_(std::min<int64_t>(h.width, layer.bounds.right)),
          row_(static_cast<size_t>(psd::channelRowLength(h.depth, static_cast<int32_t>(layer.bounds.width())))),
          pixels_(static_cast<size_t>(std::max<int64_t>(0, last_ - first_) * (colours_ + 1) * bandRows)) {}

    const Layer &layer() const { return layer_; }
    // The canvas's columns [first, last) the layer covers.
    int64_t first() const { return first_; }
    int64_t last() const { return last_; }

    bool start(std::string &why) {
        started_ = true;
        if (!rows_.locate(colours_ + 1)) {
            why = rows_.problem();
            return false;
        }
        return true;
    }
    bool started() const { return started_; }

    // The band's rows of the layer, from canvas row y0 on, each into its
    // slot; false with why where a channel is damaged.
    bool fetch(int64_t y0, int32_t rows, std::string &why) {
        y0_ = y0;
        for (int32_t slot = 0; slot < rows; ++slot) {
            const int64_t r = y0 + slot - layer_.bounds.top;
            if (r < 0 || r >= layer_.bounds.height()) continue;
            while (next_ <= r) {
                for (int c = 0; c <= colours_; ++c) {
                    if (!rows_.readChannelRow(c, static_cast<int32_t>(next_), row_.data())) {
                        why = rows_.problem();
                        return false;
                    }
                    toFloats(c, slot);
                }
                ++next_;
            }
        }
        return true;
    }

    // The layer's pixels of the band's row in slot (colours then alpha)
    // from canvas column first() on, or null where the layer has none in
    // that row.
    const float *at(int32_t slot) const {
        const int64_t r = y0_ + slot - layer_.bounds.top;
        if (r < 0 || r >= layer_.bounds.height() || last_ <= first_) return nullptr;
        return pixels_.data() + static_cast<size_t>(slot) * static_cast<size_t>((last_ - first_) * (colours_ + 1));
    }

private:
    // Invariant: x runs over the layer's columns on the canvas, so within
    // the channel's row, and the slot's floats hold last - first pixels.
    void toFloats(int c, int32_t slot) {
        if (last_ <= first_) return;
        float *out = pixels_.data() + static_cast<size_t>(slot) * static_cast<size_t>((last_ - first_) * (colours_ + 1)) + c;
        const int64_t begin = first_ - layer_.bounds.left, end = last_ - layer_.bounds.left;
        const int step = colours_ + 1;
        if (h_.depth == 16) {
            for (int64_t x = begin; x < end; ++x, out += step)
                *out = static_cast<float>(psd::readBe16(&row_[static_cast<size_t>(2 * x)])) * (1.0f / 65535.0f);
        } else if (h_.depth == 32) {
            for (int64_t x = begin; x < end; ++x, out += step) {
                const uint32_t bits = psd::readBe32(&row_[static_cast<size_t>(4 * x)]);
                std::memcpy(out, &bits, 4);
            }
        } else {
            for (int64_t x = begin; x < end; ++x, out += step)
                *out = static_cast<float>(row_[static_cast<size_t>(x)]) * (1.0f / 255.0f);
        }
    }

    const DocumentHeader &h_;
    const Layer &layer_;
    int colours_;
    LayerChannelRows rows_;
    int64_t first_, last_;
    std::vector<uint8_t> row_;
    std::vector<float> pixels_;  // a band of rows
    int64_t next_ = 0;
    int64_t y0_ = 0;
    bool started_ = false;
};

}  // namespace psdhost
