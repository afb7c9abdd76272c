/*
 * Fills a band's mask with ones, lets the user mask's rows overwrite them, then multiplies in the
 * vector mask row by row. Each layer's mask reader and rasteriser are made on first use and found
 * again through its index, so later bands carry on with them. The vector row's buffer is shared by
 * all layers, so a returned row holds only until the next call.
 */
#include "host/compositing/layer_masks.h"

#include "host/compositing/mask_rules.h"

namespace psdhost {

LayerMasks::LayerMasks(PositionedFile &file, const DocumentHeader &h, size_t records)
    : file_(file), h_(h), kept_(records + 1) {}

LayerMasks::Kept &LayerMasks::keptOf(const Layer &l) {
    // The last slot is the spare: with 5 records, indices -1 and 7 both land in slot 5.
    const size_t records = kept_.size() - 1;
    return kept_[l.index >= 0 && static_cast<size_t>(l.index) < records ? static_cast<size_t>(l.index) : records];
}

const float *LayerMasks::vectorRowOf(const Layer &l, int64_t y, bool everyVectorMask) {
    if (!(everyVectorMask ? vectorMaskOn(l) : vectorMaskApplies(l))) return nullptr;
    std::unique_ptr<VectorCoverage> &coverage = keptOf(l).vector;
    if (coverage == nullptr) coverage = std::make_unique<VectorCoverage>(l.vectorPath, h_.width, h_.height);
    vectorRow_.resize(static_cast<size_t>(h_.width));
    coverage->row(y, vectorRow_.data());
    // A density below full hides only its share of what the path hides.
    if (l.vectorPath.density != 255) {
        // Density 51 gives 0.2: a pixel outside the path keeps 0.8, one inside stays 1.
        const float density = l.vectorPath.density / 255.0f;
        for (float &v : vectorRow_) v = 1 - density * (1 - v);
    }
    return vectorRow_.data();
}

bool LayerMasks::maskOf(const Layer &l, int32_t y0, int32_t rows, std::vector<float> &mask, std::string &why,
                        bool everyVectorMask, std::vector<float> *ownMask) {
    mask.assign(static_cast<size_t>(h_.width) * static_cast<size_t>(rows), 1.0f);
    if (userMaskDrawn(l) && !userMaskOf(l, y0, rows, mask, why)) return false;
    if (ownMask != nullptr) *ownMask = mask;
    for (int32_t r = 0; r < rows; ++r) {
        const float *vector = vectorRowOf(l, int64_t{y0} + r, everyVectorMask);
        // The choice rests on the layer, not the row, so one null means null throughout.
        if (vector == nullptr) break;
        for (int64_t x = 0; x < h_.width; ++x) mask[static_cast<size_t>(r * h_.width + x)] *= vector[x];
    }
    return true;
}

bool LayerMasks::userMaskOf(const Layer &l, int32_t y0, int32_t rows, std::vector<float> &mask, std::string &why) {
    std::unique_ptr<MaskRows> &maskRows = keptOf(l).user;
    if (maskRows == nullptr) {
        auto rowsOfMask = std::make_unique<MaskRows>(file_, h_, l);
        bool applies = false;
        if (!rowsOfMask->start(applies, why)) return false;
        // Kept only once started, so a failed start is tried afresh on the next call.
        maskRows = std::move(rowsOfMask);
    }
    for (int32_t r = 0; r < rows; ++r)
        if (!maskRows->values(int64_t{y0} + r, 0, h_.width, mask.data() + static_cast<size_t>(r) * h_.width))
            return false;
    return true;
}

}  // namespace psdhost
