#include "psd/layout.h"

#include "filter/krn.h"

namespace psd {

PsdHeader decodeHeader(const uint8_t (&raw)[kHeaderSize]) {
    PsdHeader h{};
    for (int i = 0; i < 4; ++i) h.signature[i] = raw[i];
    h.version = static_cast<int16_t>(readBe16(raw + 4));
    h.channels = static_cast<int16_t>(readBe16(raw + 12));
    h.height = static_cast<int32_t>(readBe32(raw + 14));
    h.width = static_cast<int32_t>(readBe32(raw + 18));
    h.depth = static_cast<int16_t>(readBe16(raw + 22));
    h.mode = static_cast<int16_t>(readBe16(raw + 24));
    h.colorDataLength = static_cast<int32_t>(readBe32(raw + 26));
    return h;
}

void encodeHeader(const PsdHeader &h, uint8_t (&raw)[kHeaderSize]) {
    for (auto &b : raw) b = 0;
    for (int i = 0; i < 4; ++i) raw[i] = h.signature[i];
    writeBe16(raw + 4, static_cast<uint16_t>(h.version));
    writeBe16(raw + 12, static_cast<uint16_t>(h.channels));
    writeBe32(raw + 14, static_cast<uint32_t>(h.height));
    writeBe32(raw + 18, static_cast<uint32_t>(h.width));
    writeBe16(raw + 22, static_cast<uint16_t>(h.depth));
    writeBe16(raw + 24, static_cast<uint16_t>(h.mode));
    writeBe32(raw + 26, static_cast<uint32_t>(h.colorDataLength));
}

bool hasPsdSignature(const PsdHeader &h) {
    return h.signature[0] == '8' && h.signature[1] == 'B' && h.signature[2] == 'P' &&
           h.signature[3] == 'S';
}

namespace {

// A section body is skipped by a forward seek whose result is not examined.
// Lengths are unsigned in the format; one above the largest 32-bit seek
// offset reaches past anything a version-1 document can hold, so the image
// data behind it can never be read.
bool skipSection(FltFileHandle file, uint32_t length) {
    if (length == 0) return true;
    if (length > INT32_MAX) return false;
    krnFileSeek(file, static_cast<int32_t>(length), KRN_SEEK_CUR);
    return true;
}

bool readSectionLength(FltFileHandle file, uint32_t &length) {
    uint8_t raw[4];
    if (krnFileRead(file, raw, 4) != 4) return false;
    length = readBe32(raw);
    return true;
}

bool skipLengthPrefixedSection(FltFileHandle file) {
    uint32_t length = 0;
    return readSectionLength(file, length) && skipSection(file, length);
}

}  // namespace

int32_t skipToImageData(FltFileHandle file, int32_t colorDataLength, uint16_t &compression) {
    if (!skipSection(file, static_cast<uint32_t>(colorDataLength))) return FLT_ERR_READ;
    if (!skipLengthPrefixedSection(file)) return FLT_ERR_READ;  // image resources
    if (!skipLengthPrefixedSection(file)) return FLT_ERR_READ;  // layers and masks
    uint8_t raw[2];
    if (krnFileRead(file, raw, 2) != 2) return FLT_ERR_READ;
    compression = readBe16(raw);
    return FLT_SUCCESS;
}

}  // namespace psd
