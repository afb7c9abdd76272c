// What a drawing from layers leaves out, and of how many layers: the notes
// it ends with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/layers/layer_record.h"

namespace psdhost {

class DrawingNotes {
public:
    // What is not drawn of this layer (or of none); each layer counted once.
    void note(const std::string &what, const Layer *of);
    // A line for each, "drawn from its layers without WHAT (N layers)".
    void sayInto(std::vector<std::string> &notes) const;

    // What a drawing leaves out of the layer's own settings: its
    // knockout, an artboard's background, its drawn masks' feathers.
    void noteSettingsOf(const Layer &l);

private:
    std::map<std::string, std::vector<int32_t>> layers_;  // by what, the records' places, sorted; -1 for none
};

}  // namespace psdhost
