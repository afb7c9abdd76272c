/*
 * Reads a shape's stroke block into the layer's stroke, through a parsed descriptor whose missing
 * keys fall back to defaults. It settles whether the stroke can be drawn as a plain solid line or
 * must be reported as not drawn.
 */
#include "host/layers/shape_stroke_block.h"

#include <algorithm>
#include <vector>

#include "host/layers/descriptor.h"
#include "host/layers/record_blocks.h"

namespace psdhost {

namespace {

bool flag(const DescriptorValue &d, const char *key, bool otherwise) {
    const DescriptorValue *v = d.get(key);
    return v == nullptr ? otherwise : v->boolean;
}

std::string textOf(const DescriptorValue &d, const char *key) {
    const DescriptorValue *v = d.get(key);
    return v == nullptr ? std::string() : v->text;
}

// Wider than any canvas the format holds: a stroke no wider covers it.
constexpr double kWidestStroke = 1 << 20;

// A width in points counts the document's pixels at its resolution; 0
// for none, or one that is not a number.
double widthInPixels(const DescriptorValue &d) {
    const DescriptorValue *width = d.get("strokeStyleLineWidth");
    if (width == nullptr) return 0;
    // At a resolution of 144, 3 points become 6 pixels; without one, 72 makes a point a pixel.
    const double pixels = width->text == "#Pnt" ? width->number * d.numberOr("strokeStyleResolution", 72) / 72 : width->number;
    return pixels > 0 ? std::min(pixels, kWidestStroke) : 0;
}

StrokeAlignment alignmentOf(const std::string &name) {
    if (name == "strokeStyleAlignCenter") return StrokeAlignment::Centre;
    if (name == "strokeStyleAlignOutside") return StrokeAlignment::Outside;
    // Any other name, or none, counts as inside.
    return StrokeAlignment::Inside;
}

}  // namespace

void readShapeStroke(Bounded block, Layer &layer) {
    DescriptorValue d;
    if (!readVersionedDescriptor(block, 1, d)) return;
    ShapeStroke &s = layer.stroke;
    // Set before the early returns, since a shape without a stroke can still hide its fill.
    s.fillShown = flag(d, "fillEnabled", true);
    if (!flag(d, "strokeEnabled", false)) return;
    s.width = widthInPixels(d);
    if (s.width == 0) return;
    s.alignment = alignmentOf(textOf(d, "strokeStyleLineAlignment"));
    s.opacity = static_cast<float>(std::min(100.0, std::max(0.0, d.numberOr("strokeStyleOpacity", 100))) / 100.0);
    const DescriptorValue *content = d.get("strokeStyleContent"), *dashes = d.get("strokeStyleLineDashSet");
    // Content without a readable 'Clr ' colour is not solid.
    const bool solid = content != nullptr && colourOf(*content, s.colour);
    const bool undashed = dashes == nullptr || dashes->list.empty();
    const std::string mode = textOf(d, "strokeStyleBlendMode");
    s.drawn = solid && undashed && (mode.empty() || mode == "Nrml");
    // Reached only for an enabled stroke with a width, so a stroke that is switched off is not
    // reported as missing.
    s.notDrawn = !s.drawn;
}

}  // namespace psdhost
