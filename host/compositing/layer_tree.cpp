/*
 * Builds the tree in one pass with a stack of open groups: a divider pushes one, and the next
 * folder record takes the innermost one's children and closes it.
 */
#include "host/compositing/layer_tree.h"

namespace psdhost {

LayerNode layerTree(const LayerSection &section) {
    std::vector<LayerNode> open(1);
    open[0].group = true;
    for (const Layer &record : section.records) {
        if (record.section == SectionType::BoundingDivider) {
            open.emplace_back();
            open.back().group = true;
            continue;
        }
        LayerNode node;
        node.layer = &record;
        if (record.kind == LayerKind::Group) {
            node.group = true;
            // With only the document open, the folder becomes an empty group.
            if (open.size() > 1) {
                node.children = std::move(open.back().children);
                open.pop_back();
            }
        }
        open.back().children.push_back(std::move(node));
    }
    // Innermost first, so nested unclosed groups keep their nesting and their layers.
    while (open.size() > 1) {
        LayerNode unclosed = std::move(open.back());
        open.pop_back();
        open.back().children.push_back(std::move(unclosed));
    }
    return std::move(open[0]);
}

}  // namespace psdhost
