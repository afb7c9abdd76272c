/*
 * Assembles test documents by appending big-endian fields and byte runs to one growing vector.
 * frontPart writes everything up to the compression word, and rawDocument and packedDocument
 * continue from its result with the image data. Sizes, row counts and modes are written as given,
 * without checks against the data, so a test that wants a good document must keep them consistent
 * itself.
 */
#include "tests/support/psd_builder.h"

#include <algorithm>
#include <cstddef>

namespace tk {

void appendBe16(Bytes &out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void appendBe32(Bytes &out, uint32_t v) {
    appendBe16(out, static_cast<uint16_t>(v >> 16));
    appendBe16(out, static_cast<uint16_t>(v));
}

// The length field holds the unpadded size: 3 data bytes give a length of 3, then one zero, 16
// bytes in all.
Bytes imageResource(uint16_t id, const Bytes &data) {
    Bytes r{'8', 'B', 'I', 'M'};
    appendBe16(r, id);
    r.insert(r.end(), {0, 0});  // an empty name, padded to two bytes
    appendBe32(r, static_cast<uint32_t>(data.size()));
    r.insert(r.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) r.push_back(0);
    return r;
}

Bytes frontPart(const DocHeader &h) {
    Bytes out(h.signature, h.signature + 4);
    appendBe16(out, static_cast<uint16_t>(h.version));
    out.insert(out.end(), 6, 0);
    appendBe16(out, static_cast<uint16_t>(h.channels));
    appendBe32(out, static_cast<uint32_t>(h.height));
    appendBe32(out, static_cast<uint32_t>(h.width));
    appendBe16(out, static_cast<uint16_t>(h.depth));
    appendBe16(out, static_cast<uint16_t>(h.mode));
    // Any negative override means the real size; another value is written even where it disagrees
    // with the bytes that follow.
    const int64_t colorLength = h.colorDataLength >= 0 ? h.colorDataLength : static_cast<int64_t>(h.colorData.size());
    appendBe32(out, static_cast<uint32_t>(colorLength));
    out.insert(out.end(), h.colorData.begin(), h.colorData.end());
    appendBe32(out, static_cast<uint32_t>(h.resources.size()));
    out.insert(out.end(), h.resources.begin(), h.resources.end());
    // A large document (version 2) gives its layer section 8 bytes of length.
    if (h.version == 2) appendBe32(out, 0);
    // For version 2 this is the low half of the 8-byte length, its high half being the zero above.
    appendBe32(out, static_cast<uint32_t>(h.layers.size()));
    out.insert(out.end(), h.layers.begin(), h.layers.end());
    appendBe16(out, h.compression);
    return out;
}

Bytes rawDocument(const DocHeader &h, const std::vector<Bytes> &planes) {
    Bytes out = frontPart(h);
    for (const Bytes &plane : planes) out.insert(out.end(), plane.begin(), plane.end());
    return out;
}

DocHeader packedHeader(int16_t channels, int32_t width, int32_t height, int16_t depth, int16_t mode) {
    DocHeader h;
    h.channels = channels;
    h.width = width;
    h.height = height;
    h.depth = depth;
    h.mode = mode;
    h.compression = 1;
    return h;
}

// The header must already say compression 1, as packedHeader sets it; it is not forced here.
Bytes packedDocument(const DocHeader &h, const std::vector<std::vector<Bytes>> &rows) {
    Bytes out = frontPart(h);
    // A large document's row lengths are 4 bytes each.
    for (const auto &channel : rows)
        for (const Bytes &row : channel)
            h.version == 2 ? appendBe32(out, static_cast<uint32_t>(row.size())) : appendBe16(out, static_cast<uint16_t>(row.size()));
    // Row data starts only after the lengths of all channels' rows.
    for (const auto &channel : rows)
        for (const Bytes &row : channel) out.insert(out.end(), row.begin(), row.end());
    return out;
}

Bytes literalPackets(const Bytes &row) {
    Bytes out;
    for (size_t at = 0; at < row.size(); at += 128) {
        const size_t n = std::min<size_t>(128, row.size() - at);
        // A literal packet's header is its count less one: 300 bytes become packets of 128, 128
        // and 44, headed 127, 127 and 43. An empty row gives no packets.
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + static_cast<long>(at), row.begin() + static_cast<long>(at + n));
    }
    return out;
}

// Rows count from 0, and the plane must hold at least (r + 1) * rowLength bytes.
Bytes rowOf(const Bytes &plane, int64_t rowLength, int64_t r) {
    return Bytes(plane.begin() + r * rowLength, plane.begin() + (r + 1) * rowLength);
}

}  // namespace tk
