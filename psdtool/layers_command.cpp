/*
 * Lists documents' layers as text or JSON, and picks and names the layers for a batch that writes
 * each one out. runLayers and layersWithPixels both start at readSection, which takes the front
 * matter first because reading the layer section needs its header, then walk the result in
 * panelOrder. An unreadable file yields false and a reason in why; trouble noted in
 * section.problem counts as no failure.
 */
#include "psdtool/layers_command.h"

#include <cstdio>

#include "host/document/front_matter.h"
#include "host/layers/layer_section.h"
#include "host/layers/layer_load.h"
#include "psdtool/json_string.h"

namespace psdtool {

using namespace psdhost;

namespace {

// What precedes the image data, read once; false with why where the file
// is no document whose layers can be read.
bool readSection(const std::string &path, LayerSection &section, std::string &why) {
    const FrontMatter front = readFrontMatter(path, Reach::Description);
    if (!front.problem.empty()) {
        why = front.problem;
        return false;
    }
    // An incomplete front matter may bring no reason, so a general one stands in: why is never
    // empty when this returns false.
    if (!front.complete) {
        why = front.why.empty() ? "not a Photoshop document" : front.why;
        return false;
    }
    section = readLayerSection(path, front.header);
    return true;
}

std::string maskJson(const LayerMask &m) {
    if (!m.present) return "null";
    const LayerBounds &b = m.bounds;
    return "{\"top\":" + std::to_string(b.top) + ",\"left\":" + std::to_string(b.left) +
           ",\"bottom\":" + std::to_string(b.bottom) + ",\"right\":" + std::to_string(b.right) +
           ",\"defaultColour\":" + std::to_string(m.defaultColour) + ",\"disabled\":" + (m.disabled() ? "true" : "false") +
           "}";
}

// A negative parent or id stands for none and becomes null. Opacity goes out as the raw number,
// where 255 is full, not as printText's percentage.
std::string layerJson(const Layer &l) {
    const LayerBounds &b = l.bounds;
    return "{\"index\":" + std::to_string(l.index) + ",\"name\":" + jsonString(l.name) + ",\"kind\":\"" +
           layerKindName(l.kind) + "\",\"top\":" + std::to_string(b.top) + ",\"left\":" + std::to_string(b.left) +
           ",\"bottom\":" + std::to_string(b.bottom) + ",\"right\":" + std::to_string(b.right) +
           ",\"opacity\":" + std::to_string(l.opacity) + ",\"fillOpacity\":" + std::to_string(l.fillOpacity) +
           ",\"blendMode\":" + jsonString(l.blendMode) + ",\"visible\":" + (l.visible() ? "true" : "false") +
           ",\"clipping\":" + (l.clipping ? "true" : "false") +
           ",\"parent\":" + (l.parent < 0 ? std::string("null") : std::to_string(l.parent)) +
           ",\"id\":" + (l.id < 0 ? std::string("null") : std::to_string(l.id)) + ",\"mask\":" + maskJson(l.userMask) +
           ",\"realMask\":" + maskJson(l.realMask) + ",\"vectorMask\":" + (l.vectorMask ? "true" : "false") + "}";
}

// Prints a record even after a failed read, with section still as constructed. The why of such a
// failure takes precedence over section.problem.
void printJson(const std::string &file, const LayerSection &section, const std::string &why) {
    std::string layers;
    for (const ListedLayer &listed : panelOrder(section)) layers += (layers.empty() ? "" : ",") + layerJson(*listed.layer);
    const std::string problem = !why.empty() ? why : section.problem;
    std::printf("{\"file\":%s,\"layers\":[%s],\"problem\":%s}\n", jsonString(file).c_str(), layers.c_str(),
                problem.empty() ? "null" : jsonString(problem).c_str());
}

// "  3  Shadow  pixel, 120 x 80 at (10, 20), 50 %, multiply, hidden, clipped"
void printText(const std::string &file, const LayerSection &section) {
    const std::vector<ListedLayer> listed = panelOrder(section);
    std::printf("%s: %zu layer%s\n", file.c_str(), listed.size(), listed.size() == 1 ? "" : "s");
    for (const ListedLayer &entry : listed) {
        const Layer &l = *entry.layer;
        std::string about = layerKindName(l.kind);
        if (l.kind != LayerKind::Group)
            about += ", " + std::to_string(l.bounds.width()) + " x " + std::to_string(l.bounds.height()) + " at (" +
                     std::to_string(l.bounds.left) + ", " + std::to_string(l.bounds.top) + ")";
        // Adding 127 rounds to the nearest percent: 128 gives 12927 / 255 = 50. A layer at 254
        // passes the test yet shows 100 %.
        if (l.opacity != 255) about += ", opacity " + std::to_string((l.opacity * 100 + 127) / 255) + " %";
        if (std::string(l.blendMode) != "norm") about += std::string(", ") + l.blendMode;
        if (!l.visible()) about += ", hidden";
        if (l.clipping) about += ", clipped";
        if (l.userMask.present) about += ", mask";
        std::printf("%*s%4d  %s  (%s)\n", 2 * entry.depth, "", l.index, l.name.c_str(), about.c_str());
    }
}

}  // namespace

int runLayers(const std::vector<std::string> &files, bool json) {
    int failures = 0;
    for (const std::string &file : files) {
        LayerSection section;
        std::string why;
        const bool read = readSection(file, section, why);
        if (json) {
            printJson(file, section, why);
        } else if (read) {
            printText(file, section);
        }
        // With json the reason is already in the record, so stderr stays quiet, but the file still
        // counts towards the exit status of 1.
        if (!read) {
            if (!json) std::fprintf(stderr, "psdtool: %s: %s\n", file.c_str(), why.c_str());
            ++failures;
        } else if (!section.problem.empty() && !json) {
            // Flushed first so that the warning follows the listing when both streams share a
            // terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "psdtool: %s: warning: %s\n", file.c_str(), section.problem.c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}

// The index keeps layers of the same name apart. Layer 3 named "a/b. " with base doc and extension
// png gives doc-3-a_b.png; a name left empty gives doc-3.png.
std::string layerFileName(const std::string &documentBase, const Layer &layer, const std::string &extension) {
    std::string name;
    for (const char c : layer.name) {
        const auto u = static_cast<unsigned char>(c);
        const bool unsafe = u < 0x20 || u == 0x7F || std::string("/\\:*?\"<>|").find(c) != std::string::npos;
        name += unsafe ? '_' : c;
    }
    // Kept to 64 bytes, cut before a UTF-8 sequence's continuation bytes.
    if (name.size() > 64) {
        // name[cut] is the first byte dropped, so a two-byte character at 63 and 64 moves the cut
        // back to 63. Trimming comes afterwards because the cut can expose a trailing space or
        // dot.
        size_t cut = 64;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    return documentBase + "-" + std::to_string(layer.index) + (name.empty() ? "" : "-" + name) + "." + extension;
}

// Appends copies to layers without clearing it, so they outlive the local section. True with
// nothing added means no listed layer had pixels.
bool layersWithPixels(const std::string &path, std::vector<Layer> &layers, std::string &why) {
    LayerSection section;
    if (!readSection(path, section, why)) return false;
    for (const ListedLayer &listed : panelOrder(section)) {
        std::string none;
        if (layerHasPixels(*listed.layer, none)) layers.push_back(*listed.layer);
    }
    return true;
}

}  // namespace psdtool
