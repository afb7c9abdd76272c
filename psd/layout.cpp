#include "psd/layout.h"

#include "filter/krn.h"

namespace psd {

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
