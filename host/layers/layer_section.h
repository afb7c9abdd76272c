// The layer section read from the file: every layer record, its extra data
// and where its channels lie, each length and count checked against the
// section and the file, so a damaged section costs no more than its bytes
// and says where it stopped.
#pragma once

#include <string>

#include "host/document/document_header.h"
#include "host/layers/layer_record.h"

namespace psdhost {

LayerSection readLayerSection(const std::string &path, const DocumentHeader &header);

// The layer a user names: by its index (its record's place, 0 the bottom)
// or by its name where no other layer has it; null, with why, where none
// or several do.
const Layer *findLayer(const LayerSection &section, const std::string &indexOrName, std::string &why);

}  // namespace psdhost
