/*
 * Turns a document's layer section into a list of records, bottom layer first, and looks layers up
 * in it. readLayerSection limits the range to the file and hands the layer info to readLayerInfo,
 * which parses the records in order and then gives their channels places. If that yields no
 * records, the tagged blocks after the global mask are tried; group parents are set last, over the
 * finished list. Nested lengths get bounded readers of their own, so reading one part does not
 * move the reader around it. A record's index equals its place in the list, which parents and
 * lookups by index rely on.
 */
#include "host/layers/layer_section.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>
#include <new>

#include "host/layers/layer_effects.h"
#include "host/layers/layer_names.h"
#include "host/layers/record_blocks.h"
#include "host/layers/shape_stroke_block.h"
#include "host/system/positioned_file.h"
#include "psd/format.h"

namespace psdhost {

namespace {

// Keys whose blocks have 8-byte lengths in a large document.
bool hasLongLength(const uint8_t *key) {
    static const char *const kLong[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2",
                                        "lnk3", "lnkE", "FXid", "FEid", "FELS", "PxSD", "pths", "extd", "extn", "cinf",
                                        "artd"};
    for (const char *k : kLong)
        if (std::memcmp(key, k, 4) == 0) return true;
    return false;
}

bool isKey(const uint8_t *key, const char *name) { return std::memcmp(key, name, 4) == 0; }

bool isAdjustmentKey(const uint8_t *key) {
    static const char *const kAdjustments[] = {"levl", "curv", "brit", "blnc", "blwh", "hue2", "hue ", "mixr", "expA",
                                               "vibA", "nvrt", "post", "thrs", "selc", "grdm", "phfl", "clrL"};
    for (const char *k : kAdjustments)
        if (isKey(key, k)) return true;
    return false;
}

// The blocks that say what a layer is, as a reader sees them all.
struct KindKeys {
    bool type = false, smart = false, adjustment = false, fill = false, vector = false;
    bool legacyEffects = false, effects = false;  // 'lrFX'; 'lfx2' or 'lmfx'
};

// The order of the tests decides. A record with 'SoCo' and 'vmsk' is a Shape when its flags hold
// both 0x08 and 0x10, but a Fill when one of them is missing. A folder's section type outranks
// whatever blocks it carries.
LayerKind kindOf(const Layer &layer, const KindKeys &keys) {
    if (layer.section == SectionType::OpenFolder || layer.section == SectionType::ClosedFolder) return LayerKind::Group;
    if (keys.type) return LayerKind::Type;
    if (keys.smart) return LayerKind::SmartObject;
    // Pixel data marked irrelevant, with vector data: a shape (a fill of a
    // vector shape included).
    const bool pixelsIrrelevant = (layer.flags & 0x18) == 0x18;
    if (pixelsIrrelevant && keys.vector && !keys.adjustment) return LayerKind::Shape;
    if (keys.adjustment) return LayerKind::Adjustment;
    if (keys.fill) return LayerKind::Fill;
    return LayerKind::Pixel;
}

// The tagged blocks of a record's extra data, up to its end; what they say
// of the layer is kept, the rest skipped unread.
bool readRecordBlocks(Bounded &in, bool large, Layer &layer, KindKeys &keys) {
    // Twelve bytes are the least a block takes: signature, key and a 4-byte length. A shorter
    // remainder ends the list without an error.
    while (in.left() >= 12) {
        uint8_t signature[4], key[4];
        if (!in.take(signature, 4) || !in.take(key, 4)) return false;
        if (!psd::hasSignature(signature, psd::kBlockSignature) && !psd::hasSignature(signature, psd::kLargeBlockSignature))
            return false;
        uint64_t length = 0;
        if (!in.length(large && hasLongLength(key), length)) return false;
        // The block gets its own reader and the outer one moves past it at once, so the loop
        // resumes at the next block however much of this one is read.
        const Bounded block = in.within(length);
        if (!in.skip(length)) return false;
        // Replaces the Mac Roman name readRecord has already set, unless the block counts no
        // characters.
        if (isKey(key, "luni")) readUnicodeName(block, layer);
        else if (isKey(key, "lsct") || isKey(key, "lsdk")) readSectionDivider(block, layer);
        else if (isKey(key, "lyid")) {
            // Reading moves a reader on and block is const, so a copy is read.
            Bounded b = block;
            uint32_t id = 0;
            if (b.u32(id)) layer.id = static_cast<int32_t>(id);
        } else if (isKey(key, "iOpa")) {
            Bounded b = block;
            b.u8(layer.fillOpacity);
        } else if (isKey(key, "TySh") || isKey(key, "tySh")) keys.type = true;
        else if (isKey(key, "SoLd") || isKey(key, "SoLE") || isKey(key, "PlLd") || isKey(key, "plLd")) keys.smart = true;
        else if (isKey(key, "SoCo")) {
            keys.fill = true;
            readSolidColour(block, layer);
        } else if (isKey(key, "GdFl")) {
            keys.fill = true;
            readGradientFill(block, layer);
        } else if (isKey(key, "PtFl")) keys.fill = true;
        else if (isAdjustmentKey(key)) {
            keys.adjustment = true;
            keepAdjustment(block, key, layer);
        }
        else if (isKey(key, "vmsk") || isKey(key, "vsms")) {
            // Only these two keys set vectorMask; 'vscg', 'vstk' and 'vogk' count as vector data
            // for kindOf but leave it alone.
            keys.vector = layer.vectorMask = true;
            readVectorPath(block, layer.vectorPath);
        }
        else if (isKey(key, "vscg")) {
            keys.vector = true;
            readSolidColour(block, layer);
        } else if (isKey(key, "vstk")) {
            keys.vector = true;
            readShapeStroke(block, layer);
        } else if (isKey(key, "vogk")) keys.vector = true;
        else if (isKey(key, "lfx2") || isKey(key, "lmfx")) {
            // Only noted here: whether the older block matters is settled after the loop, since
            // either may come first.
            keys.effects = true;
            readEffects(block, layer);
        } else if (isKey(key, "lrFX")) keys.legacyEffects = true;
        else if (isKey(key, "knko")) {
            Bounded b = block;
            uint8_t on = 0;
            layer.knocksOut = b.u8(on) && on != 0;
        } else if (isKey(key, "artb") || isKey(key, "artd") || isKey(key, "abdd")) layer.artboard = true;
    }
    // The older effects block is not read: where no newer one stands
    // beside it, what it shows is not drawn.
    if (keys.legacyEffects && !keys.effects) layer.effectsNotDrawn = true;
    return true;
}

// Reads one record, leaving the reader at the next one. False means the place of the next record
// can no longer be relied on, so readLayerInfo stops there.
bool readRecord(Bounded &in, bool large, Layer &layer) {
    uint16_t channels = 0;
    if (!readBounds(in, layer.bounds) || !in.u16(channels)) return false;
    // Each channel's entry takes 6 or 10 bytes of the section: a count the
    // section cannot hold is refused before anything is kept for it.
    const int64_t entryBytes = large ? 10 : 6;
    // Four channels, for example, need 24 bytes here, or 40 in a large document.
    if (int64_t{channels} * entryBytes > in.left()) return false;
    layer.channels.resize(channels);
    for (LayerChannel &c : layer.channels) {
        uint16_t id = 0;
        if (!in.u16(id) || !in.length(large, c.length)) return false;
        // Ids are signed: 0xFFFF becomes -1.
        c.id = static_cast<int16_t>(id);
    }
    uint8_t signature[4], blend[4], filler = 0;
    uint8_t clipping = 0;
    if (!in.take(signature, 4) || !psd::hasSignature(signature, psd::kBlockSignature) || !in.take(blend, 4) ||
        !in.u8(layer.opacity) || !in.u8(clipping) || !in.u8(layer.flags) || !in.u8(filler))
        return false;
    // For a group this may be replaced later by the blend mode in its divider block.
    std::memcpy(layer.blendMode, blend, 4);
    layer.clipping = clipping != 0;
    uint32_t extraLength = 0;
    if (!in.u32(extraLength)) return false;
    // The record's length alone decides where the next one starts; the masks, ranges, name and
    // blocks are read from this separate reader.
    Bounded extra = in.within(extraLength);
    if (!in.skip(extraLength)) return false;
    if (!readMasks(extra, layer)) return false;
    uint32_t ranges = 0;
    if (!extra.u32(ranges) || !extra.skip(ranges)) return false;
    uint8_t nameLength = 0;
    if (!extra.u8(nameLength)) return false;
    // A one-byte count is at most 255, so any name fits.
    uint8_t name[255];
    if (!extra.take(name, nameLength)) return false;
    layer.name = utf8FromMacRoman(name, nameLength);
    // The name's count byte and bytes take a multiple of four.
    const uint32_t padded = (nameLength + 1u + 3u) / 4u * 4u;
    // A name of 5 bytes takes 6 with its count, padded to 8, so 2 are skipped; one of 3 bytes
    // needs none. The skip is cut to what is left, so a name that ends the extra data unpadded is
    // still accepted.
    if (!extra.skip(std::min<uint64_t>(padded - 1u - nameLength, static_cast<uint64_t>(extra.left())))) return false;
    KindKeys keys;
    // The result is left unused on purpose: a damaged block ends the list, but the layer keeps
    // what was read before it.
    readRecordBlocks(extra, large, layer, keys);
    // Must follow the blocks, as both the keys and the section type come from them.
    layer.kind = kindOf(layer, keys);
    return true;
}

// Where each channel's bytes lie: one after another, record by record,
// after the last record. A channel past the section's end marks its layer.
void placeChannels(std::vector<Layer> &records, int64_t at, int64_t end) {
    for (Layer &layer : records) {
        for (LayerChannel &c : layer.channels) {
            // A channel's data begins with a 2-byte compression code, so a shorter length cannot
            // be a channel.
            if (c.length < 2 || c.length > static_cast<uint64_t>(std::max<int64_t>(0, end - at))) {
                layer.channelsInSection = false;
                // Starts are running sums, so one bad length makes those after it unknown. With 50
                // bytes left and lengths 20, 40 and 10, the first is placed, the second does not
                // fit in 30, and the third fails too because nothing is left.
                at = end;
                continue;
            }
            c.start = at;
            at += static_cast<int64_t>(c.length);
        }
    }
}

// A layer info structure without its length: the count, the records and
// their channels' bytes.
bool readLayerInfo(Bounded in, bool large, LayerSection &out) {
    uint16_t count = 0;
    if (!in.u16(count)) return false;
    const auto signedCount = static_cast<int16_t>(count);
    out.mergedAlphaFirst = signedCount < 0;
    // The sign is only a flag, so 0xFFFD means three records. Widening before negating keeps
    // -32768 in range, as 32768 does not fit 16 bits.
    const int32_t layers = signedCount < 0 ? -int32_t{signedCount} : signedCount;
    for (int32_t i = 0; i < layers; ++i) {
        Layer layer;
        // The loop stops at the first failure, so no index is skipped and each matches its place
        // in records.
        layer.index = i;
        if (!readRecord(in, large, layer)) {
            out.problem = "layer record " + std::to_string(i) + " is damaged; the " + std::to_string(i) +
                          " below it are read";
            break;
        }
        try {
            out.records.push_back(std::move(layer));
        } catch (const std::bad_alloc &) {
            out.problem = "out of memory for the layer records";
            break;
        }
    }
    placeChannels(out.records, in.at(), in.end());
    // True even after a damaged record: the earlier ones are kept and out.problem tells of the
    // stop.
    return true;
}

// The blocks after the global mask: 16- and 32-bit documents keep their
// layers in one of them. Their lengths are padded to four bytes.
void readSectionBlocks(Bounded in, bool large, LayerSection &out) {
    while (in.left() >= 12) {
        uint8_t signature[4], key[4];
        if (!in.take(signature, 4) || !in.take(key, 4)) return;
        if (!psd::hasSignature(signature, psd::kBlockSignature) && !psd::hasSignature(signature, psd::kLargeBlockSignature))
            return;
        uint64_t length = 0;
        if (!in.length(large && hasLongLength(key), length)) return;
        const Bounded block = in.within(length);
        if (!in.skip(length)) return;
        // A length of 13 skips 3 more bytes, one of 16 none. The last block may lack its padding,
        // hence the limit.
        in.skip(std::min<uint64_t>((4 - length % 4) % 4, static_cast<uint64_t>(in.left())));
        // Only the first source that gives records is used; appending a second would break the
        // match of index and place.
        if ((isKey(key, "Lr16") || isKey(key, "Lr32") || isKey(key, "Layr")) && out.records.empty())
            readLayerInfo(block, large, out);
    }
}

// Each record's group: walked from the top record down, a folder record
// opens a group, which its bounding divider, below its layers, closes.
void assignParents(std::vector<Layer> &records) {
    // Indices of the groups still open, innermost last.
    std::vector<int32_t> open;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->section == SectionType::BoundingDivider) {
            // Popped before the parent is taken, so a divider gets the same parent as its folder.
            // From the bottom up, take divider 0, layer 1, folder 2, layer 3: layer 1 gets parent
            // 2, the others -1. A divider with no open group is tolerated.
            if (!open.empty()) open.pop_back();
            it->parent = open.empty() ? -1 : open.back();
            continue;
        }
        it->parent = open.empty() ? -1 : open.back();
        // Pushed after its own parent is set, or a folder would become its own parent.
        if (it->kind == LayerKind::Group) open.push_back(it->index);
    }
}

}  // namespace

const char *layerKindName(LayerKind kind) {
    switch (kind) {
    case LayerKind::Pixel: return "pixel";
    case LayerKind::Group: return "group";
    case LayerKind::Adjustment: return "adjustment";
    case LayerKind::Fill: return "fill";
    case LayerKind::Shape: return "shape";
    case LayerKind::Type: return "type";
    case LayerKind::SmartObject: return "smartobject";
    }
    return "pixel";
}

LayerSection readLayerSection(const std::string &path, const DocumentHeader &header) {
    LayerSection out;
    PositionedFile file(path);
    if (!file.opened()) {
        out.problem = "cannot open the document";
        return out;
    }
    const bool large = header.version == psd::kLargeDocumentVersion;
    // A file cut short ends before the header's figure, so the smaller end counts.
    const int64_t end = std::min(header.layersEnd, header.fileSize);
    // No layers is not a problem: the result is empty and problem stays unset.
    if (header.layersStart <= 0 || end <= header.layersStart) return out;
    Bounded section(file, header.layersStart, end);
    uint64_t infoLength = 0;
    if (!section.length(large, infoLength)) return out;
    if (infoLength > static_cast<uint64_t>(section.left())) {
        out.problem = "the layer section's first part claims more bytes than the section holds";
        // What is there is still read as layer info; nothing then remains for the global mask or
        // the blocks after it.
        infoLength = static_cast<uint64_t>(section.left());
    }
    if (infoLength > 0) readLayerInfo(section.within(infoLength), large, out);
    // Skips by the stated length, as readLayerInfo worked on its own reader.
    section.skip(infoLength);
    uint32_t globalMask = 0;
    if (section.u32(globalMask) && section.skip(globalMask)) readSectionBlocks(section.within(section.left()), large, out);
    assignParents(out.records);
    return out;
}

namespace {

bool isIndex(const std::string &text) {
    // At most six digits, so std::stoul cannot overflow; longer numbers are taken as names.
    return !text.empty() && text.size() < 7 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

const Layer *findLayer(const LayerSection &section, const std::string &indexOrName, std::string &why) {
    const auto listed = [](const Layer &l) { return l.section != SectionType::BoundingDivider; };
    // Text that passes as an index is not tried as a name, so a layer named "12" is reached by its
    // own index.
    if (isIndex(indexOrName)) {
        const auto index = std::stoul(indexOrName);
        // The pointer leads into the section's records and holds only while they stay in place.
        if (index < section.records.size() && listed(section.records[index])) return &section.records[index];
        why = "the document has no layer " + indexOrName + " (psdtool layers lists them)";
        return nullptr;
    }
    const Layer *found = nullptr;
    for (const Layer &l : section.records) {
        if (!listed(l) || l.name != indexOrName) continue;
        if (found != nullptr) {
            why = "more than one layer is named '" + indexOrName + "': name it by its index (psdtool layers lists them)";
            return nullptr;
        }
        found = &l;
    }
    if (found == nullptr) why = "the document has no layer named '" + indexOrName + "' (psdtool layers lists them)";
    return found;
}

std::vector<ListedLayer> panelOrder(const LayerSection &section) {
    std::vector<ListedLayer> listed;
    int depth = 0;
    for (auto it = section.records.rbegin(); it != section.records.rend(); ++it) {
        if (it->section == SectionType::BoundingDivider) {
            // Dividers close a level but are not listed; the floor of 0 absorbs one without a
            // folder.
            depth = std::max(0, depth - 1);
            continue;
        }
        // Listed before the depth grows, so a group stands at its own level and its layers one
        // deeper. The entries point into section, which must outlive them.
        listed.push_back({&*it, depth});
        if (it->kind == LayerKind::Group) ++depth;
    }
    return listed;
}

}  // namespace psdhost
