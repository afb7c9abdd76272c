// A document's layers as its layer section records them: what a layer
// panel shows of each, and where its channels' bytes lie. Nothing of a
// layer's pixels is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdhost {

enum class LayerKind { Pixel, Group, Adjustment, Fill, Shape, Type, SmartObject };

const char *layerKindName(LayerKind kind);

// The channel ids of the format: colours from 0, then these.
constexpr int16_t kTransparencyChannel = -1;
constexpr int16_t kUserMaskChannel = -2;
constexpr int16_t kRealUserMaskChannel = -3;

struct LayerChannel {
    int16_t id = 0;
    uint64_t length = 0;  // its compression word and its data
    int64_t start = -1;   // where its compression word lies; -1: outside the section
};

struct LayerBounds {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    int64_t width() const { return right > left ? int64_t{right} - left : 0; }
    int64_t height() const { return bottom > top ? int64_t{bottom} - top : 0; }
};

struct LayerMask {
    bool present = false;
    LayerBounds bounds;
    uint8_t defaultColour = 0;  // outside its bounds: 0 hides, 255 shows
    uint8_t flags = 0;          // bit 1: disabled; bit 2: inverted (obsolete); bit 3: rendered from other data;
                                // bit 4: parameters (density, feather) applied
    uint8_t density = 255;      // how much of what it hides it hides, 255 all
    bool feathered = false;     // a feather of its own among the parameters, which a drawing lacks
    bool ownParameters = false;  // a density or feather of its own among the parameters, not only the vector mask's
    bool disabled() const { return (flags & 2) != 0; }
    // The application made it by rendering other data: the layer's vector mask.
    bool renderedFromOtherData() const { return (flags & 8) != 0; }
};

// A colour overlay effect ('SoFi'): a colour over the layer's own, by a
// blend mode (a layer's key) and an opacity, within the layer's shape.
struct ColourOverlay {
    bool present = false;
    char blendMode[5] = "norm";
    float colour[3] = {};
    float opacity = 1;
};

// A shape's stroke ('vstk'), where it is shown: drawn where it is of one
// colour, undashed and of the normal mode, its width in pixels, inside,
// across or outside the shape's outline.
enum class StrokeAlignment { Inside, Centre, Outside };
struct ShapeStroke {
    bool drawn = false;
    bool notDrawn = false;  // shown, but of a kind a drawing lacks
    bool fillShown = true;  // the shape's fill is shown too ('fillEnabled')
    double width = 0;
    StrokeAlignment alignment = StrokeAlignment::Inside;
    float opacity = 1;
    float colour[3] = {};
};

// The section types of a divider block ('lsct'): a group's own record is an
// open or closed folder; its end, below its layers, a bounding divider.
enum class SectionType { None = 0, OpenFolder = 1, ClosedFolder = 2, BoundingDivider = 3 };

// A vector mask's path: its points as fractions of the canvas's height and
// width (y first, as the format stores them), each knot a Bezier anchor
// with the control points before and after it.
struct VectorKnot {
    double precedingY, precedingX, anchorY, anchorX, leavingY, leavingX;
};
struct VectorSubpath {
    bool closed = true;
    // How it combines with the subpaths before it: 0 exclude, 1 union,
    // 2 subtract, 3 intersect; -1 merged with the one before.
    int16_t operation = 1;
    std::vector<VectorKnot> knots;
};
struct VectorPath {
    bool invert = false, disabled = false;
    bool initialFill = false;  // the canvas starts filled, for a path without subpaths
    uint8_t density = 255;     // how much of what it hides it hides, 255 all (the mask's parameters)
    bool feathered = false;    // a feather among the mask's parameters, which a drawing lacks
    std::vector<VectorSubpath> subpaths;
};

// A gradient fill ('GdFl'): its kind ("Lnr ", "Rdl ", "Angl", "Rflc",
// "Dmnd"), angle in degrees, scale in percent, and its colour and opacity
// stops at locations from 0 to 1.
struct GradientStop {
    double location;
    float value[3];  // a colour's red, green and blue from 0 to 1, or an opacity first
};
struct GradientFill {
    bool present = false;
    std::string kind = "Lnr ";
    double angle = 0, scale = 100;
    bool reverse = false;
    bool aligned = true;  // with the layer: across its shape, not the canvas
    double smoothness = 0;  // from 0 to 1: how far the blends between stops ease
    std::vector<GradientStop> colours, opacities;
};

struct Layer {
    int32_t index = 0;  // its record's place in the file, 0 the bottom one
    std::string name;   // UTF-8: the Unicode name where there is one
    LayerKind kind = LayerKind::Pixel;
    LayerBounds bounds;
    uint8_t opacity = 255;
    uint8_t fillOpacity = 255;
    char blendMode[5] = "norm";  // a group's from its divider block, "pass" for pass-through
    uint8_t flags = 0;
    bool clipping = false;
    bool visible() const { return (flags & 2) == 0; }
    SectionType section = SectionType::None;
    int32_t parent = -1;  // the index of its group's record; -1 at the top level
    int32_t id = -1;      // the layer id ('lyid'), where recorded
    LayerMask userMask;   // channel -2's
    LayerMask realMask;   // channel -3's, where a vector mask and a user mask meet
    bool vectorMask = false;
    VectorPath vectorPath;  // the vector mask's path, where it has one
    char adjustment[5] = "";               // an adjustment layer's key ("levl", "nvrt", ...)
    std::vector<uint8_t> adjustmentData;   // its block's bytes, as much as an adjustment needs
    bool solidFill = false;   // a solid colour fill layer ('SoCo') whose colour was read
    float fillColour[3] = {};  // its colour, from 0 to 1: red, green, blue, or grey first
    GradientFill gradient;  // a gradient fill layer's, where it could be read
    bool effectsNotDrawn = false;  // effects shown ('lfx2', 'lmfx', 'lrFX') that a drawing lacks: all but a colour overlay
    bool knocksOut = false;        // its knockout ('knko') is on: it shows through to a backdrop a drawing lacks
    bool artboard = false;         // a group that is an artboard ('artb', 'artd', 'abdd'), its background not drawn
    ColourOverlay colourOverlay;   // its colour overlay, where it shows one
    ShapeStroke stroke;            // a shape's stroke, where it shows one
    std::vector<LayerChannel> channels;
    bool channelsInSection = true;  // every channel's bytes lie within the section
    // The user's own painted mask is the real mask's channel where the
    // user mask's is the vector mask rendered and a real mask of some area
    // is recorded beside it; else the user mask's. Its density is the
    // user mask's either way.
    bool ownMaskIsReal() const {
        return userMask.present && userMask.renderedFromOtherData() && vectorMask && realMask.present &&
               realMask.bounds.width() > 0 && realMask.bounds.height() > 0;
    }
    const LayerMask &ownMask() const { return ownMaskIsReal() ? realMask : userMask; }
    int16_t ownMaskChannel() const { return ownMaskIsReal() ? kRealUserMaskChannel : kUserMaskChannel; }
};

struct LayerSection {
    std::vector<Layer> records;  // bottom record first
    bool mergedAlphaFirst = false;  // a negative count: the merged image's first extra channel is its transparency
    std::string problem;  // why the records stop short, or are not read; empty when whole
};

// The layers a panel lists, top first, groups before their layers (section
// dividers left out), with each one's depth of nesting.
struct ListedLayer {
    const Layer *layer;
    int depth;
};
std::vector<ListedLayer> panelOrder(const LayerSection &section);

}  // namespace psdhost
