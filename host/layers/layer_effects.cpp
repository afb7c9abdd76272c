#include "host/layers/layer_effects.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/layers/descriptor.h"
#include "host/layers/record_blocks.h"

namespace psdhost {

namespace {

// An effect's blend mode, an enumeration of its descriptor, as a layer's
// key; false for one of no known name.
bool layerKeyOf(const std::string &mode, char *key) {
    static const std::pair<const char *, const char *> kKeys[] = {
        {"Nrml", "norm"}, {"Dslv", "diss"}, {"Drkn", "dark"}, {"Mltp", "mul "}, {"CBrn", "idiv"},
        {"linearBurn", "lbrn"}, {"darkerColor", "dkCl"}, {"Lghn", "lite"}, {"Scrn", "scrn"}, {"CDdg", "div "},
        {"linearDodge", "lddg"}, {"lighterColor", "lgCl"}, {"Ovrl", "over"}, {"SftL", "sLit"}, {"HrdL", "hLit"},
        {"vividLight", "vLit"}, {"linearLight", "lLit"}, {"pinLight", "pLit"}, {"hardMix", "hMix"},
        {"Dfrn", "diff"}, {"Xclu", "smud"}, {"blendSubtraction", "fsub"}, {"blendDivide", "fdiv"},
        {"H   ", "hue "}, {"Strt", "sat "}, {"Clr ", "colr"}, {"Lmns", "lum "}};
    for (const auto &[name, layerKey] : kKeys)
        if (mode == name) return std::memcpy(key, layerKey, 5), true;
    return false;
}

bool shown(const DescriptorValue &effect) {
    const DescriptorValue *enabled = effect.get("enab");
    return effect.kind == DescriptorValue::Kind::Object && (enabled == nullptr || enabled->boolean);
}

// A colour overlay's mode, colour and opacity; false where one is missing.
bool overlayOf(const DescriptorValue &effect, ColourOverlay &overlay) {
    const DescriptorValue *mode = effect.get("Md  ");
    if (mode == nullptr || !layerKeyOf(mode->text, overlay.blendMode) || !colourOf(effect, overlay.colour)) return false;
    overlay.opacity = static_cast<float>(std::min(100.0, std::max(0.0, effect.numberOr("Opct", 100))) / 100.0);
    return overlay.present = true;
}

}  // namespace

void readEffects(Bounded block, Layer &layer) {
    DescriptorValue d;
    // The block's version, then the descriptor's.
    if (!readVersionedDescriptor(block, 2, d)) {
        layer.effectsNotDrawn = true;
        return;
    }
    const DescriptorValue *master = d.get("masterFXSwitch");
    if (master != nullptr && !master->boolean) return;
    // Each effect an object of its own, or a list of them ('...Multi'); of
    // all the effects shown, one colour overlay is drawn.
    int overlays = 0;
    for (const auto &[key, value] : d.items) {
        const bool overlayKey = key == "SoFi" || key == "solidFillMulti";
        const auto take = [&](const DescriptorValue &effect) {
            if (!shown(effect)) return;
            if (overlayKey && overlays++ == 0 && overlayOf(effect, layer.colourOverlay)) return;
            layer.effectsNotDrawn = true;
        };
        if (value.kind != DescriptorValue::Kind::List) take(value);
        for (const DescriptorValue &effect : value.list) take(effect);
    }
    if (overlays > 1) layer.colourOverlay.present = false;
}

}  // namespace psdhost
