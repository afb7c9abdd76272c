// A document's layers as the tree they are drawn by: groups holding their
// layers, bottom first, as the file's records nest them.
#pragma once

#include <vector>

#include "host/layers/layer_record.h"

namespace psdhost {

struct LayerNode {
    const Layer *layer = nullptr;  // a group's folder record; null for the document and an unclosed group
    bool group = false;
    std::vector<LayerNode> children;  // bottom first
};

// The document as a group of its top-level layers. Dividers without
// their folder record, and folders without their divider, are read as
// the groups they stand for.
LayerNode layerTree(const LayerSection &section);

}  // namespace psdhost
