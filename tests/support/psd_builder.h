// Builds documents byte by byte for tests, independently of the module's
// writer: header fields are set freely, so malformed documents are as easy
// to make as good ones. A version of 2 gets a large document's layout (an
// 8-byte layer section length, 4-byte row lengths).
#pragma once

#include <cstdint>
#include <vector>

namespace tk {

using Bytes = std::vector<uint8_t>;

struct DocHeader {
    char signature[4] = {'8', 'B', 'P', 'S'};
    int16_t version = 1;
    int16_t channels = 3;
    int32_t height = 1;
    int32_t width = 1;
    int16_t depth = 8;
    int16_t mode = 3;
    Bytes colorData;  // its length is written as colorDataLength unless overridden
    int64_t colorDataLength = -1;  // -1: the size of colorData
    Bytes resources;
    Bytes layers;
    uint16_t compression = 0;
};

void appendBe16(Bytes &out, uint16_t v);
void appendBe32(Bytes &out, uint32_t v);

// An image resource block: its identifier, an empty name, the data padded
// to an even size.
Bytes imageResource(uint16_t id, const Bytes &data);

// Header, sections and compression word: everything before the image data.
Bytes frontPart(const DocHeader &h);

// An uncompressed document: planes[c] holds channel c's rows, top row first.
Bytes rawDocument(const DocHeader &h, const std::vector<Bytes> &planes);

// The header of a packed document of these channels, size, depth and mode.
DocHeader packedHeader(int16_t channels, int32_t width, int32_t height, int16_t depth = 8, int16_t mode = 3);

// A packed document: rows[c][r] holds the packed bytes of channel c's row r;
// their lengths make up the rowLengths table.
Bytes packedDocument(const DocHeader &h, const std::vector<std::vector<Bytes>> &rows);

// Literal packets only (at most 128 bytes each): a plain, independent
// encoder for building packed documents.
Bytes literalPackets(const Bytes &row);

// Row r of a plane of rowLength-byte rows.
Bytes rowOf(const Bytes &plane, int64_t rowLength, int64_t r);

}  // namespace tk
