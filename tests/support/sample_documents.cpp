/*
 * document() turns a shape into header fields, fills one plane per channel with pseudo-random
 * bytes, and hands them to rawDocument(), or cuts them into rows, packs each and calls
 * packedDocument(). The same shape and size give the same bytes on each run, because the generator
 * is seeded from the size.
 */
#include "tests/support/sample_documents.h"

#include <random>

namespace tk {

Bytes document(const DocumentShape &s, int32_t width, int32_t height) {
    DocHeader h;
    h.width = width;
    h.height = height;
    h.compression = s.packed ? 1 : 0;
    switch (s.kind) {
    case Kind::Bitmap: h.mode = 0; h.depth = 1; h.channels = 1; break;
    case Kind::Grey: h.mode = 1; h.channels = 1; break;
    case Kind::Grey16: h.mode = 1; h.depth = 16; h.channels = 1; break;
    case Kind::Indexed: h.mode = 2; h.channels = 1; h.colorData.assign(768, 3); break;
    case Kind::Rgb: h.channels = 3; break;
    case Kind::Rgba: h.channels = 4; break;
    }
    // frontPartSize() in the header counts these 6 bytes and the 768 of the indexed palette, so
    // the numbers must change together.
    h.resources.assign(6, 1);
    // Rows are rounded up to whole bytes: 11 pixels at depth 1 take (11 + 7) / 8 = 2 bytes, and at
    // depth 16 they take 22.
    const int64_t rowLength = (int64_t{h.depth} * width + 7) / 8;
    std::mt19937 rng(static_cast<unsigned>(width * 3 + height));
    std::vector<Bytes> planes;
    for (int c = 0; c < h.channels; ++c) {
        Bytes p;
        for (int64_t i = 0; i < rowLength * height; ++i) p.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 7));
        planes.push_back(p);
    }
    if (!s.packed) return rawDocument(h, planes);
    std::vector<std::vector<Bytes>> rows;
    for (const Bytes &p : planes) {
        rows.emplace_back();
        for (int32_t y = 0; y < height; ++y) rows.back().push_back(literalPackets(rowOf(p, rowLength, y)));
    }
    return packedDocument(h, rows);
}

const std::vector<DocumentShape> kDocuments{
    {"bitmap_raw", Kind::Bitmap, false}, {"bitmap_packed", Kind::Bitmap, true}, {"grey_raw", Kind::Grey, false},
    {"grey_packed", Kind::Grey, true},   {"grey16_raw", Kind::Grey16, false},  {"grey16_packed", Kind::Grey16, true},
    {"indexed_raw", Kind::Indexed, false}, {"indexed_packed", Kind::Indexed, true}, {"rgb_raw", Kind::Rgb, false},
    {"rgb_packed", Kind::Rgb, true},     {"rgba_raw", Kind::Rgba, false},      {"rgba_packed", Kind::Rgba, true}};

}  // namespace tk
