#include "host/compositing/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "filter/flt.h"
#include "host/compositing/adjustments.h"
#include "host/compositing/band.h"
#include "host/compositing/blend_modes.h"
#include "host/compositing/colour_overlay.h"
#include "host/compositing/drawing_notes.h"
#include "host/compositing/gradient_map.h"
#include "host/compositing/layer_masks.h"
#include "host/compositing/layer_tree.h"
#include "host/compositing/leaf_rows.h"
#include "host/compositing/mask_rules.h"
#include "host/compositing/pixel_compositing.h"
#include "host/compositing/shape_stroke.h"
#include "host/layers/layer_channels.h"
#include "host/layers/layer_load.h"
#include "host/system/split_work.h"
#include "psd/format.h"

namespace psdhost {

namespace {

// A band's layers are read one a thread, and then its rows drawn side by
// side: up to eight threads, where conversions gain nothing past four,
// shorten a drawing of several layers.
constexpr unsigned kMostDrawingThreads = 8;

class Compositor {
public:
    Compositor(const std::string &path, const DocumentHeader &h, const std::vector<uint8_t> &profile, size_t records,
               const DrawChoices &choices, std::vector<std::string> &notes)
        : file_(path), h_(h), lightGamma_(lightGammaOf(h.mode, profile)), choices_(choices), said_(notes), colours_(coloursOf(h)),
          bandRows_(bandRowsFor(h.width, coloursOf(h))), state_(records + 1), masks_(file_, h, records),
          helpers_(helpersForPicture(int64_t{h.width} * h.height, kMostDrawingThreads)) {}

    int32_t draw(const LayerNode &root, RowWriter &writer, std::string &why) {
        if (!file_.opened()) return FLT_ERR_OPEN;
        const RowFormat format = formatOfDrawing(h_);
        if (!writer.begin(format, why)) return kWriterFailed;
        gatherLeaves(root);
        const size_t rowBytes = format.rowBytes();
        std::vector<uint8_t> out(rowBytes * static_cast<size_t>(bandRows_));
        for (int32_t y0 = 0; y0 < h_.height; y0 += bandRows_) {
            const int32_t rows = std::min(bandRows_, h_.height - y0);
            CanvasBand &band = bandAt(0);
            band.clear();
            fetchBand(y0, rows);
            if (!drawChildren(root.children, band, y0, rows, 1, why)) return FLT_ERR_READ;
            eachRow(rows, [&](int32_t r) { encodeBandRow(band, r, h_.depth, out.data() + static_cast<size_t>(r) * rowBytes); });
            for (int32_t r = 0; r < rows; ++r)
                if (!writer.writeRow(out.data() + static_cast<size_t>(r) * rowBytes, why)) return kWriterFailed;
        }
        notes_.sayInto(said_);
        return writer.finish(why) ? FLT_SUCCESS : kWriterFailed;
    }

private:
    // What a drawing keeps of each layer, made when first needed: its
    // stored rows, its user mask's and vector mask's rows, its adjustment,
    // and whether its channels failed to read.
    struct LayerState {
        std::unique_ptr<LeafRows> leaf;
        std::unique_ptr<StrokeCoverage> stroke;
        std::unique_ptr<Adjustment> adjustment;
        bool adjustmentRead = false;
        bool failed = false;
    };

    bool visible(const Layer &l) const {
        if (choices_.hidden.count(l.index) != 0) return false;
        return l.visible() || choices_.shown.count(l.index) != 0;
    }

    // A band buffer for each depth of nesting, made when first needed.
    CanvasBand &bandAt(size_t level) {
        while (bands_.size() <= level) {
            auto band = std::make_unique<CanvasBand>();
            band->stride = colours_ + 1;
            band->width = h_.width;
            band->samples.assign(static_cast<size_t>(h_.width) * static_cast<size_t>(bandRows_) * static_cast<size_t>(band->stride),
                                 0.0f);
            bands_.push_back(std::move(band));
        }
        return *bands_[level];
    }

    // Children bottom first; a run of clipped layers above a base is drawn
    // onto the base alone, then the base onto what lies below.
    bool drawChildren(const std::vector<LayerNode> &children, CanvasBand &target, int32_t y0, int32_t rows, size_t level,
                      std::string &why) {
        for (size_t i = 0; i < children.size();) {
            size_t end = i + 1;
            while (end < children.size() && children[end].layer != nullptr && children[end].layer->clipping) ++end;
            const LayerNode &base = children[i];
            if (base.layer != nullptr && !visible(*base.layer)) {
                i = end;
                continue;
            }
            const bool clipped = end > i + 1;
            if (!clipped) {
                if (!drawNode(base, target, y0, rows, level, why)) return false;
            } else if (base.layer != nullptr && base.layer->kind == LayerKind::Adjustment) {
                if (!drawOntoAdjustment(children, i, end, target, y0, rows, level, why)) return false;
            } else {
                CanvasBand &group = bandAt(level);
                group.clear();
                if (!drawNode(base, group, y0, rows, level + 1, why, true)) return false;
                if (passesThrough(base) && !drawOverBackdrop(base, group, target, y0, rows, level, why)) return false;
                for (size_t c = i + 1; c < end; ++c) {
                    if (!visible(*children[c].layer)) continue;
                    if (!drawNode(children[c], group, y0, rows, level + 1, why, false, true)) return false;
                }
                compositeBand(group, target, modeOf(*base.layer), opacityOf(*base.layer), nullptr, y0, rows, false);
            }
            i = end;
        }
        return true;
    }

    static float opacityOf(const Layer &l) { return l.opacity / 255.0f; }

    // An adjustment as a clipping base covers what its masks let through:
    // it adjusts what lies below, and the layers clipped to it lie on that,
    // through its masks.
    bool drawOntoAdjustment(const std::vector<LayerNode> &children, size_t base, size_t end, CanvasBand &target, int32_t y0,
                            int32_t rows, size_t level, std::string &why) {
        const Layer &l = *children[base].layer;
        if (!drawAdjustment(l, target, y0, rows, why)) return false;
        std::vector<float> mask;
        const bool masked = userMaskDrawn(l) || vectorMaskApplies(l);
        if (masked && !masks_.maskOf(l, y0, rows, mask, why)) return false;
        for (size_t c = base + 1; c < end; ++c) {
            if (!visible(*children[c].layer)) continue;
            CanvasBand &over = bandAt(level);
            if (masked) over.samples = target.samples;
            if (!drawNode(children[c], masked ? over : target, y0, rows, level + 1, why)) return false;
            if (masked) weighBand(over, target, 1.0f, &mask, rows);
        }
        return true;
    }

    // A pass-through group's layers meet what lies below it, also as a clipping base.
    bool passesThrough(const LayerNode &node) {
        const Layer *l = node.layer;
        return node.group && l != nullptr && modeOf(*l) == BlendMode::PassThrough && l->fillOpacity == 255;
    }

    // The base's colours as its layers give them over the backdrop, through
    // its masks, at the coverage they have drawn on their own (in group).
    bool drawOverBackdrop(const LayerNode &base, CanvasBand &group, CanvasBand &backdrop, int32_t y0, int32_t rows,
                          size_t level, std::string &why) {
        CanvasBand &over = bandAt(level + 1), &weighed = bandAt(level + 2);
        over.samples = backdrop.samples;
        if (!drawChildren(base.children, over, y0, rows, level + 2, why)) return false;
        std::vector<float> mask;
        const bool masked = userMaskDrawn(*base.layer) || vectorMaskApplies(*base.layer);
        if (masked && !masks_.maskOf(*base.layer, y0, rows, mask, why)) return false;
        if (masked) weighed.samples = backdrop.samples;
        if (masked) weighBand(over, weighed, 1.0f, &mask, rows);
        takeOffBackdrop(group, masked ? weighed : over, backdrop, rows);
        return true;
    }

    // A layer's colour overlay, its mode noted where it is of no known one.
    OverlayDrawing overlayOf(const Layer &l) {
        OverlayDrawing overlay(l, colours_);
        if (overlay.unknownMode()) note("blend mode '" + std::string(l.colourOverlay.blendMode) + "'", &l);
        return overlay;
    }

    BlendMode modeOf(const Layer &l) {
        BlendMode mode = BlendMode::Normal;
        if (!blendModeOf(l.blendMode, mode)) note("blend mode '" + std::string(l.blendMode) + "'", &l);
        return mode;
    }

    // asBase: drawn alone as a clipping base, its opacity and mode left to
    // its group; atop: clipped, the target's transparency kept.
    bool drawNode(const LayerNode &node, CanvasBand &target, int32_t y0, int32_t rows, size_t level, std::string &why,
                  bool asBase = false, bool atop = false) {
        const Layer *l = node.layer;
        if (l != nullptr) notes_.noteSettingsOf(*l);
        if (node.group) return drawGroup(node, target, y0, rows, level, why, asBase, atop);
        if (l->kind == LayerKind::Adjustment) return drawAdjustment(*l, target, y0, rows, why);
        // A fill layer is drawn from the pixels it stores, where it stores
        // them; a solid colour's from its colour.
        const bool empty = l->bounds.width() == 0 || l->bounds.height() == 0;
        const bool filled = l->kind == LayerKind::Fill || l->kind == LayerKind::Shape;
        // Stored pixels end at the bounds; a vector mask below full density shows the fill past them.
        const bool thinOutline = vectorMaskOn(*l) && l->vectorPath.density != 255;
        if (filled && (empty || thinOutline) && (l->solidFill || l->gradient.present)) return drawFill(*l, target, y0, rows, why, atop);
        if (l->kind == LayerKind::Fill && empty) return note("pattern fills and noise gradients", l), true;
        if (l->effectsNotDrawn) note("layer effects but colour overlays", l);
        const float *vector = nullptr;
        if (l->bounds.width() == 0 || l->bounds.height() == 0) return true;
        std::string unreadable;
        if (!layerHasPixels(*l, unreadable)) return note("layers whose channels cannot be read", l), true;
        // Its rows were fetched for the band (fetchBand), or it failed.
        const LayerState &state = stateOf(l);
        if (state.failed || state.leaf == nullptr) return true;
        LeafRows &leaf = *state.leaf;
        const BlendMode mode = asBase ? BlendMode::Normal : modeOf(*l);
        const OverlayDrawing overlay = overlayOf(*l);
        const float opacity = (asBase ? 1.0f : opacityOf(*l)) * (overlay.on() ? 1.0f : l->fillOpacity / 255.0f);
        std::vector<float> vectors;
        if (vectorMaskApplies(*l)) {
            vectors.resize(static_cast<size_t>(rows) * static_cast<size_t>(h_.width));
            for (int32_t r = 0; r < rows; ++r) {
                vector = masks_.vectorRowOf(*l, int64_t{y0} + r);
                std::copy(vector, vector + h_.width, vectors.begin() + static_cast<long>(r * h_.width));
            }
        }
        eachRow(rows, [&](int32_t r) {
            const float *source = leaf.at(r);
            if (source == nullptr) return;
            std::vector<float> overlaid;
            if (overlay.on()) source = overlay.onto(source, (leaf.last() - leaf.first()), overlaid);
            const int64_t y = int64_t{y0} + r;
            const float *v = vectors.empty() ? nullptr : vectors.data() + static_cast<size_t>(r) * static_cast<size_t>(h_.width);
            if (mode == BlendMode::Normal && !atop && (colours_ == 1 || colours_ == 3)) {
                compositeNormalRow(source, target.pixel(r, leaf.first()), colours_, leaf.last() - leaf.first(), opacity,
                                   v != nullptr ? v + leaf.first() : nullptr);
                return;
            }
            for (int64_t x = leaf.first(); x < leaf.last(); ++x)
                compositePixel(source + (x - leaf.first()) * (colours_ + 1), target.pixel(r, x), colours_, mode,
                               v != nullptr ? opacity * v[x] : opacity, x, y, atop);
        });
        return true;
    }

    // Work on each of the band's rows, side by side where helpers are.
    template <typename Work> void eachRow(int32_t rows, const Work &work) {
        if (!helpers_) {
            for (int32_t r = 0; r < rows; ++r) work(r);
            return;
        }
        helpers_->run(static_cast<size_t>(rows), [&](size_t begin, size_t end) {
            for (size_t r = begin; r < end; ++r) work(static_cast<int32_t>(r));
        });
    }

    // A solid colour over the whole canvas, through its masks, its vector
    // mask among them: the layer stores no pixels to hold it.
    // A gradient's colour and opacity where it has them, else the solid
    // colour: red, green, blue and opacity.
    bool drawFill(const Layer &l, CanvasBand &target, int32_t y0, int32_t rows, std::string &why, bool atop) {
        std::vector<float> mask, ownMask, stroke;
        const bool masked = userMaskDrawn(l) || vectorMaskOn(l);
        const bool stroked = strokeDrawn(l);
        if (strokeNotDrawn(l)) note("shape strokes other than solid, normal ones along closed outlines", &l);
        if (masked && !masks_.maskOf(l, y0, rows, mask, why, true, stroked ? &ownMask : nullptr)) return false;
        if (stroked) strokeOf(l, y0, rows, ownMask, stroke);
        const BlendMode mode = modeOf(l);
        const OverlayDrawing overlay = overlayOf(l);
        const float opacity = opacityOf(l) * (overlay.on() ? 1.0f : l.fillOpacity / 255.0f);
        const float fillShown = l.stroke.fillShown ? 1.0f : 0.0f;
        const GradientMap gradient(l.gradient, gradientBoxOf(l, h_.width, h_.height).data());
        eachRow(rows, [&](int32_t r) {
            float rgba[4] = {l.fillColour[0], l.fillColour[1], l.fillColour[2], 1.0f};
            for (int64_t x = 0; x < h_.width; ++x) {
                const auto i = static_cast<size_t>(r * h_.width + x);
                if (l.gradient.present) gradient.colourAt(x, int64_t{y0} + r, rgba);
                // Grey documents take the colour's first sample, then the opacity.
                float colour[4] = {rgba[0], colours_ == 1 ? rgba[3] : rgba[1], rgba[2], rgba[3]};
                const float fill = fillShown * (masked ? mask[i] : 1.0f);
                if (stroked) strokeOverFill(l.stroke.colour, stroke[i], fill, colours_, colour);
                if (overlay.on()) overlay.onPixel(colour);
                compositePixel(colour, target.pixel(r, x), colours_, mode, stroked ? opacity : opacity * fill, x,
                               int64_t{y0} + r, atop);
            }
        });
        return true;
    }

    // The stroke's coverage over the band's rows, canvas wide, within the
    // layer's own mask (which the vector mask does not limit).
    void strokeOf(const Layer &l, int32_t y0, int32_t rows, const std::vector<float> &ownMask, std::vector<float> &stroke) {
        std::unique_ptr<StrokeCoverage> &coverage = stateOf(&l).stroke;
        if (coverage == nullptr) coverage = std::make_unique<StrokeCoverage>(l, h_.width, h_.height);
        stroke.resize(static_cast<size_t>(h_.width) * static_cast<size_t>(rows));
        for (int32_t r = 0; r < rows; ++r) coverage->row(int64_t{y0} + r, stroke.data() + static_cast<size_t>(r) * h_.width);
        for (size_t i = 0; i < ownMask.size(); ++i) stroke[i] *= ownMask[i];
    }

    // An adjustment changes the colours below it, where its opacity and
    // masks let it; transparent pixels stay as they are.
    bool drawAdjustment(const Layer &l, CanvasBand &target, int32_t y0, int32_t rows, std::string &why) {
        LayerState &state = stateOf(&l);
        if (!state.adjustmentRead) {
            std::string missing;
            state.adjustment = adjustmentOf(l, h_.depth, lightGamma_, missing);
            state.adjustmentRead = true;
            if (state.adjustment == nullptr) note(missing, &l);
        }
        const Adjustment *adjustment = state.adjustment.get();
        if (adjustment == nullptr) return true;
        std::vector<float> mask;
        const bool masked = userMaskDrawn(l) || vectorMaskApplies(l);
        if (masked && !masks_.maskOf(l, y0, rows, mask, why)) return false;
        const BlendMode mode = modeOf(l);
        const float opacity = opacityOf(l) * (l.fillOpacity / 255.0f);
        float adjusted[3], blended[3];
        for (int32_t r = 0; r < rows; ++r)
            for (int64_t x = 0; x < h_.width; ++x) {
                float *t = target.pixel(r, x);
                const float w = opacity * (masked ? mask[static_cast<size_t>(r * h_.width + x)] : 1.0f);
                if (t[colours_] <= 0 || w <= 0) continue;
                std::memcpy(adjusted, t, static_cast<size_t>(colours_) * sizeof(float));
                adjustment->apply(adjusted, colours_);
                blend(mode, t, adjusted, colours_, blended);
                for (int c = 0; c < colours_; ++c) t[c] += (std::min(1.0f, std::max(0.0f, blended[c])) - t[c]) * w;
            }
        return true;
    }

    bool drawGroup(const LayerNode &node, CanvasBand &target, int32_t y0, int32_t rows, size_t level, std::string &why,
                   bool asBase, bool atop) {
        const Layer *l = node.layer;
        BlendMode mode = l != nullptr ? modeOf(*l) : BlendMode::PassThrough;
        // Below full fill a pass-through group is drawn as a normal one: its
        // adjustments reach only its own layers, as composites show.
        if (l != nullptr && mode == BlendMode::PassThrough && l->fillOpacity < 255) mode = BlendMode::Normal;
        const float opacity = l == nullptr ? 1.0f : (asBase ? 1.0f : opacityOf(*l)) * (l->fillOpacity / 255.0f);
        const bool masked =
            l != nullptr && (userMaskDrawn(*l) || vectorMaskApplies(*l));
        if (mode == BlendMode::PassThrough && !asBase && !atop && opacity >= 1.0f && !masked)
            return drawChildren(node.children, target, y0, rows, level, why);
        CanvasBand &group = bandAt(level);
        const bool passThrough = mode == BlendMode::PassThrough && !asBase;
        // A pass-through group draws onto what lies below it; its opacity
        // and mask then weigh the result against that.
        if (passThrough) group.samples = target.samples;
        else group.clear();
        if (!drawChildren(node.children, group, y0, rows, level + 1, why)) return false;
        std::vector<float> mask;
        if (masked && !masks_.maskOf(*l, y0, rows, mask, why)) return false;
        if (passThrough) return weighBand(group, target, opacity, masked ? &mask : nullptr, rows), true;
        compositeBand(group, target, asBase ? BlendMode::Normal : mode, opacity, masked ? &mask : nullptr, y0, rows,
                      atop);
        return true;
    }

    void compositeBand(CanvasBand &source, CanvasBand &target, BlendMode mode, float opacity, const std::vector<float> *mask,
                       int32_t y0, int32_t rows, bool atop) {
        eachRow(rows, [&](int32_t r) {
            for (int64_t x = 0; x < h_.width; ++x) {
                const float m = mask != nullptr ? (*mask)[static_cast<size_t>(r * h_.width + x)] : 1.0f;
                compositePixel(source.pixel(r, x), target.pixel(r, x), colours_, mode, opacity * m, x, int64_t{y0} + r, atop);
            }
        });
    }

    // The layers whose stored pixels are drawn, where visible: their rows
    // are read before a band is drawn, each layer's on a thread of the
    // helpers', side by side (each has decoders of its own; the file is
    // read at positions).
    void gatherLeaves(const LayerNode &node) {
        for (const LayerNode &child : node.children) {
            const Layer *l = child.layer;
            if (l != nullptr && !visible(*l)) continue;
            if (child.group) {
                gatherLeaves(child);
                continue;
            }
            std::string unreadable;
            if (l->kind == LayerKind::Adjustment || l->bounds.width() == 0 || l->bounds.height() == 0 ||
                !layerHasPixels(*l, unreadable))
                continue;
            auto leaf = std::make_unique<LeafRows>(file_, h_, *l, bandRows_, userMaskDrawn(*l));
            if (!leaf->start(unreadable)) {
                note("layers whose channels cannot be read", l);
                stateOf(l).failed = true;
                continue;
            }
            fetched_.push_back(leaf.get());
            stateOf(l).leaf = std::move(leaf);
        }
    }

    void fetchBand(int32_t y0, int32_t rows) {
        std::vector<char> ok(fetched_.size(), 1);
        const auto fetch = [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                std::string problem;
                ok[i] = fetched_[i]->fetch(y0, rows, problem) ? 1 : 0;
            }
        };
        if (helpers_ && fetched_.size() > 1) helpers_->run(fetched_.size(), fetch);
        else fetch(0, fetched_.size());
        for (size_t i = 0; i < fetched_.size(); ++i)
            if (!ok[i]) {
                note("layers whose channels cannot be read", &fetched_[i]->layer());
                stateOf(&fetched_[i]->layer()).failed = true;
            }
    }

    // A layer's state: the record's place indexes it, one past the records
    // standing for a layer of a place no record has.
    LayerState &stateOf(const Layer *l) {
        const size_t records = state_.size() - 1;
        return state_[l->index >= 0 && static_cast<size_t>(l->index) < records ? static_cast<size_t>(l->index) : records];
    }

    bool note(const std::string &what, const Layer *of = nullptr) {
        notes_.note(what, of);
        return true;
    }

    PositionedFile file_;
    const DocumentHeader &h_;
    const float lightGamma_;  // the adjustments' way to light (lightGammaOf)
    const DrawChoices &choices_;
    std::vector<std::string> &said_;
    int colours_;
    int32_t bandRows_;  // the rows of a band, fewer for a wide canvas
    std::vector<std::unique_ptr<CanvasBand>> bands_;
    std::vector<LayerState> state_;
    std::vector<LeafRows *> fetched_;
    LayerMasks masks_;
    DrawingNotes notes_;
    std::unique_ptr<SplitWork> helpers_;  // null where a band is too small to share
};

}  // namespace

int32_t drawFromLayers(const std::string &path, const DocumentHeader &header, const std::vector<uint8_t> &profile,
                       const LayerSection &section, const DrawChoices &choices, RowWriter &writer,
                       std::vector<std::string> &notes, std::string &why) {
    if (!drawableFromLayers(header, why)) return kWriterFailed;
    try {
        const LayerNode root = layerTree(section);
        Compositor compositor(path, header, profile, section.records.size(), choices, notes);
        return compositor.draw(root, writer, why);
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NOMEM;
    }
}

}  // namespace psdhost
