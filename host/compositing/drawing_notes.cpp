/*
 * Gathers what a drawing leaves out, keyed by its wording, with the layers each concerns, and
 * turns that into counted lines at the end.
 */
#include "host/compositing/drawing_notes.h"

#include <algorithm>

#include "host/compositing/mask_rules.h"

namespace psdhost {

void DrawingNotes::note(const std::string &what, const Layer *of) {
    std::vector<int32_t> &layers = layers_[what];
    const int32_t place = of != nullptr ? of->index : -1;
    // A layer is noted again with each band drawn, so the sorted list takes its place only once.
    const auto at = std::lower_bound(layers.begin(), layers.end(), place);
    if (at == layers.end() || *at != place) layers.insert(at, place);
}

void DrawingNotes::noteSettingsOf(const Layer &l) {
    if (l.knocksOut) note("knockout", &l);
    if (l.artboard) note("artboards' backgrounds", &l);
    // A feather counts only where its mask is drawn at all.
    if ((l.userMask.feathered && userMaskDrawn(l)) || (l.vectorPath.feathered && vectorMaskOn(l)))
        note("masks' feathers", &l);
}

void DrawingNotes::sayInto(std::vector<std::string> &notes) const {
    for (const auto &[what, layers] : layers_)
        notes.push_back("drawn from its layers without " + what + " (" + std::to_string(layers.size()) +
                        (layers.size() == 1 ? " layer)" : " layers)"));
}

}  // namespace psdhost
