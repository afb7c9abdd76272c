// psdtool layers: each document's layers as a layer panel shows them, top
// first, indented by group, or as JSON Lines; and the names a batch of
// every layer writes.
#pragma once

#include <string>
#include <vector>

#include "host/layers/layer_record.h"

namespace psdtool {

int runLayers(const std::vector<std::string> &files, bool json);

// A layer's output file name in a folder: the document's base name, the
// layer's index and its name, the name's bytes that could make a path or
// trouble a shell or another system made '_', and kept short.
std::string layerFileName(const std::string &documentBase, const psdhost::Layer &layer, const std::string &extension);

// The layers of a document with pixels of their own, for a batch of every
// layer; why not, where its layers cannot be read.
bool layersWithPixels(const std::string &path, std::vector<psdhost::Layer> &layers, std::string &why);

}  // namespace psdtool
