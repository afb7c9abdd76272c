#include "host/layers/record_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/layers/descriptor.h"
#include "host/layers/layer_names.h"

namespace psdhost {

namespace {

// An adjustment's parameters: the first bytes of its block, which hold
// every one the compositor reads.
constexpr uint64_t kMostAdjustmentBytes = 4096;

// A descriptor's number under a four-character key ("Rd  "): the key's
// zero length, the key, 'doub' and the double, found in the block's bytes.
bool descriptorDouble(const std::vector<uint8_t> &bytes, const char *key, double &value) {
    const uint8_t pattern[12] = {0, 0, 0, 0, uint8_t(key[0]), uint8_t(key[1]), uint8_t(key[2]), uint8_t(key[3]),
                                 'd', 'o', 'u', 'b'};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    if (bytes.end() - at < 20) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | at[12 + i];
    std::memcpy(&value, &bits, 8);
    return std::isfinite(value);
}

// A mask's feather, an 8-byte float: any but zero (all its bytes 0).
bool readFeather(Bounded &in, bool &feathered) {
    uint8_t bytes[8];
    if (!in.take(bytes, sizeof bytes)) return false;
    feathered = std::any_of(bytes, bytes + sizeof bytes, [](uint8_t b) { return b != 0; });
    return true;
}

}  // namespace

bool readBounds(Bounded &in, LayerBounds &b) { return in.i32(b.top) && in.i32(b.left) && in.i32(b.bottom) && in.i32(b.right); }

// The mask data: a user mask's bounds, colour and flags, and the real
// user mask's after them where the block is long enough to hold both.
bool readMasks(Bounded &in, Layer &layer) {
    uint32_t length = 0;
    if (!in.u32(length)) return false;
    if (length == 0) return true;
    Bounded mask = in.within(length);
    if (!in.skip(length)) return false;
    if (length < 18) return true;
    layer.userMask.present = true;
    if (!readBounds(mask, layer.userMask.bounds) || !mask.u8(layer.userMask.defaultColour) || !mask.u8(layer.userMask.flags))
        return false;
    if (length >= 36) {
        layer.realMask.present = true;
        if (!mask.u8(layer.realMask.flags) || !mask.u8(layer.realMask.defaultColour) ||
            !readBounds(mask, layer.realMask.bounds))
            return false;
    }
    // Its parameters, where their flag says they follow, each where its
    // own bit says it is there: the user mask's density and feather, then
    // the vector mask's.
    uint8_t parameters = 0;
    if ((layer.userMask.flags & 0x10) == 0 || !mask.u8(parameters)) return true;
    layer.userMask.ownParameters = (parameters & 3) != 0;
    if ((parameters & 1) != 0 && !mask.u8(layer.userMask.density)) return true;
    if ((parameters & 2) != 0 && !readFeather(mask, layer.userMask.feathered)) return true;
    if ((parameters & 4) != 0 && !mask.u8(layer.vectorPath.density)) return true;
    if ((parameters & 8) != 0) readFeather(mask, layer.vectorPath.feathered);
    return true;
}

void readSectionDivider(Bounded block, Layer &layer) {
    uint32_t type = 0;
    if (!block.u32(type)) return;
    if (type <= 3) layer.section = static_cast<SectionType>(type);
    uint8_t signature[4], key[4];
    if (block.take(signature, 4) && block.take(key, 4) && psd::hasSignature(signature, psd::kBlockSignature)) {
        std::memcpy(layer.blendMode, key, 4);
        layer.blendMode[4] = '\0';
    }
}

void readUnicodeName(Bounded block, Layer &layer) {
    uint32_t units = 0;
    if (!block.u32(units) || units == 0) return;
    // Invariant: the units read are those the block holds, at most.
    const auto count = static_cast<size_t>(std::min<uint64_t>(units, static_cast<uint64_t>(block.left()) / 2));
    std::string bytes(count * 2, '\0');
    if (block.take(reinterpret_cast<uint8_t *>(&bytes[0]), bytes.size()))
        layer.name = utf8FromUtf16Be(reinterpret_cast<const uint8_t *>(bytes.data()), count);
}

void keepAdjustment(Bounded block, const uint8_t *key, Layer &layer) {
    std::memcpy(layer.adjustment, key, 4);
    layer.adjustment[4] = '\0';
    layer.adjustmentData.resize(static_cast<size_t>(std::min<uint64_t>(kMostAdjustmentBytes, static_cast<uint64_t>(block.left()))));
    if (!block.take(layer.adjustmentData.data(), layer.adjustmentData.size())) layer.adjustmentData.clear();
}

// A solid colour fill's colour: its descriptor's 'Clr ' object, of RGB
// (0 to 255) or grey (a percentage of ink).
void readSolidColour(Bounded block, Layer &layer) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(block.left(), 4096)));
    if (!block.take(bytes.data(), bytes.size())) return;
    double r = 0, g = 0, b = 0, grey = 0;
    if (descriptorDouble(bytes, "Rd  ", r) && descriptorDouble(bytes, "Grn ", g) && descriptorDouble(bytes, "Bl  ", b)) {
        const double rgb[3] = {r, g, b};
        for (int i = 0; i < 3; ++i) layer.fillColour[i] = static_cast<float>(std::min(255.0, std::max(0.0, rgb[i])) / 255.0);
        layer.solidFill = true;
    } else if (descriptorDouble(bytes, "Gry ", grey)) {
        layer.fillColour[0] = layer.fillColour[1] = layer.fillColour[2] =
            static_cast<float>((100.0 - std::min(100.0, std::max(0.0, grey))) / 100.0);
        layer.solidFill = true;
    }
}

// A vector mask's block: its flags, then records of 26 bytes, each a
// selector and 24 bytes: a subpath's length and operation, its knots,
// the fill rules.
void readVectorPath(Bounded block, VectorPath &path) {
    uint32_t version = 0, flags = 0;
    if (!block.u32(version) || !block.u32(flags)) return;
    path.invert = (flags & 1) != 0;
    path.disabled = (flags & 4) != 0;
    while (block.left() >= 26) {
        uint16_t selector = 0;
        uint8_t record[24];
        if (!block.u16(selector) || !block.take(record, 24)) return;
        if (selector == 0 || selector == 3) {
            VectorSubpath subpath;
            subpath.closed = selector == 0;
            subpath.operation = static_cast<int16_t>(psd::readBe16(record + 2));
            path.subpaths.push_back(subpath);
        } else if ((selector == 1 || selector == 2 || selector == 4 || selector == 5) && !path.subpaths.empty()) {
            double v[6];
            for (int i = 0; i < 6; ++i) v[i] = static_cast<int32_t>(psd::readBe32(record + 4 * i)) / 16777216.0;
            path.subpaths.back().knots.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
        } else if (selector == 8) {
            path.initialFill = psd::readBe16(record) != 0;
        }
    }
}

bool readVersionedDescriptor(Bounded block, int versions, DescriptorValue &out) {
    uint32_t version = 0;
    for (int i = 0; i < versions; ++i)
        if (!block.u32(version)) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(block.left(), 1 << 16)));
    return block.take(bytes.data(), bytes.size()) && readDescriptor(bytes.data(), bytes.size(), out);
}

bool colourOf(const DescriptorValue &stop, float *out) {
    const DescriptorValue *colour = stop.get("Clr ");
    if (colour == nullptr || colour->kind != DescriptorValue::Kind::Object) return false;
    if (colour->get("Rd  ") != nullptr) {
        const double rgb[3] = {colour->numberOr("Rd  ", 0), colour->numberOr("Grn ", 0), colour->numberOr("Bl  ", 0)};
        for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(std::min(255.0, std::max(0.0, rgb[i])) / 255.0);
        return true;
    }
    if (colour->get("Gry ") != nullptr) {
        const float v = static_cast<float>((100.0 - std::min(100.0, std::max(0.0, colour->numberOr("Gry ", 0)))) / 100.0);
        out[0] = out[1] = out[2] = v;
        return true;
    }
    return false;
}

namespace {

bool stopsOf(const DescriptorValue *list, bool colours, std::vector<GradientStop> &out) {
    if (list == nullptr || list->kind != DescriptorValue::Kind::List) return false;
    for (const DescriptorValue &stop : list->list) {
        GradientStop s{stop.numberOr("Lctn", 0) / 4096.0, {0, 0, 0}};
        if (colours ? !colourOf(stop, s.value) : stop.get("Opct") == nullptr) return false;
        if (!colours) s.value[0] = static_cast<float>(std::min(100.0, std::max(0.0, stop.numberOr("Opct", 100))) / 100.0);
        out.push_back(s);
    }
    return !out.empty();
}

}  // namespace

// A version, then its descriptor; only custom stops are read (a noise
// gradient is not).
void readGradientFill(Bounded block, Layer &layer) {
    DescriptorValue d;
    if (!readVersionedDescriptor(block, 1, d)) return;
    const DescriptorValue *gradient = d.get("Grad");
    const DescriptorValue *form = gradient != nullptr ? gradient->get("GrdF") : nullptr;
    if (gradient == nullptr || (form != nullptr && form->text != "CstS")) return;
    GradientFill &g = layer.gradient;
    if (!stopsOf(gradient->get("Clrs"), true, g.colours)) return;
    stopsOf(gradient->get("Trns"), false, g.opacities);
    const DescriptorValue *kind = d.get("Type");
    if (kind != nullptr && kind->kind == DescriptorValue::Kind::Enumeration) g.kind = kind->text;
    g.angle = d.numberOr("Angl", 0);
    g.scale = d.numberOr("Scl ", 100);
    const DescriptorValue *reverse = d.get("Rvrs");
    g.reverse = reverse != nullptr && reverse->boolean;
    // Smoothness in 4096ths; a gradient that does not say is smooth.
    g.smoothness = std::min(1.0, std::max(0.0, gradient->numberOr("Intr", 4096) / 4096));
    const DescriptorValue *aligned = d.get("Algn");
    g.aligned = aligned == nullptr || aligned->boolean;
    g.present = true;
}

}  // namespace psdhost
