/*
 * Decides from the record's flags which masks take part, so that a mask already held elsewhere is
 * not applied twice. The user mask's rule asks the vector mask's rule, and the gradient's box
 * tries the outline, then the user mask, then the canvas.
 */
#include "host/compositing/mask_rules.h"

#include "host/compositing/vector_coverage.h"

namespace psdhost {

bool userMaskDrawn(const Layer &l) {
    const LayerMask &m = l.userMask;
    if (!m.present || m.disabled()) return false;
    if (l.ownMaskIsReal()) return !l.realMask.disabled();
    // Only an enabled vector mask can stand in for the user mask; without one, the user mask is
    // all there is to draw.
    if (!m.renderedFromOtherData() || m.ownParameters || !l.vectorMask || l.vectorPath.disabled) return true;
    const bool vectorDrawn = l.kind == LayerKind::Shape || l.kind == LayerKind::Fill || vectorMaskApplies(l);
    return !vectorDrawn;
}

bool vectorMaskOn(const Layer &l) { return l.vectorMask && !l.vectorPath.disabled; }

bool vectorMaskApplies(const Layer &l) {
    if (!vectorMaskOn(l)) return false;
    if (l.kind == LayerKind::Group) return true;
    const LayerBounds &real = l.realMask.bounds;
    const bool realMaskHeld = l.realMask.present && real.width() > 0 && real.height() > 0 && !l.ownMaskIsReal();
    return l.kind != LayerKind::Fill && l.kind != LayerKind::Shape && !realMaskHeld;
}

std::array<double, 4> gradientBoxOf(const Layer &l, int64_t width, int64_t height) {
    const std::array<double, 4> canvas{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (!l.gradient.aligned) return canvas;
    std::array<double, 4> shape{};
    // An inverted path shows what lies outside its outline, so its bounds would not box it.
    if (vectorMaskOn(l) && !l.vectorPath.invert &&
        pathBounds(l.vectorPath, width, height, shape.data()))
        return shape;
    const LayerMask &m = l.userMask;
    // Default colour 0 hides everything beyond the bounds; any other value lets the layer show
    // there.
    if (m.present && !m.disabled() && m.defaultColour == 0 && m.bounds.width() > 0 && m.bounds.height() > 0)
        return {static_cast<double>(m.bounds.left), static_cast<double>(m.bounds.top),
                static_cast<double>(m.bounds.right), static_cast<double>(m.bounds.bottom)};
    return canvas;
}

}  // namespace psdhost
