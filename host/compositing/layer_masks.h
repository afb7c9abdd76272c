// The masks a drawing applies, over a band's rows, canvas wide: a layer's
// user mask read from the file, its vector mask rasterised, each kept per
// layer from band to band.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/compositing/vector_coverage.h"
#include "host/document/document_header.h"
#include "host/layers/layer_record.h"
#include "host/layers/mask_rows.h"
#include "host/system/positioned_file.h"

namespace psdhost {

class LayerMasks {
public:
    // records: the section's records; a layer of a place no record has
    // shares one more.
    LayerMasks(PositionedFile &file, const DocumentHeader &h, size_t records);

    // A layer's vector mask over canvas row y; null where it has none that
    // applies (everyVectorMask: also one its stored pixels hold).
    const float *vectorRowOf(const Layer &l, int64_t y, bool everyVectorMask = false);

    // Its user mask times its vector mask over the band's rows (rows x
    // width values); ownMask, where asked for, takes the user mask alone.
    // False with why where the user mask cannot be read.
    bool maskOf(const Layer &l, int32_t y0, int32_t rows, std::vector<float> &mask, std::string &why,
                bool everyVectorMask = false, std::vector<float> *ownMask = nullptr);

private:
    struct Kept {
        std::unique_ptr<MaskRows> user;
        std::unique_ptr<VectorCoverage> vector;
    };
    Kept &keptOf(const Layer &l);
    bool userMaskOf(const Layer &l, int32_t y0, int32_t rows, std::vector<float> &mask, std::string &why);

    PositionedFile &file_;
    const DocumentHeader &h_;
    std::vector<Kept> kept_;
    std::vector<float> vectorRow_;
};

}  // namespace psdhost
