// The Photoshop document layout as this module reads and writes it: one
// merged image, channel plane after channel plane, raw or with every channel
// row PackBits-packed. All numbers in a document are big-endian.
#pragma once

#include <cstdint>

#include "filter/flt.h"
#include "psd/format.h"

namespace psd {

// Reads the three length-prefixed sections and the compression word that
// follow the header, skipping the sections' bodies. On success the file
// stands at the first byte of the image data. Returns FLT_SUCCESS or
// FLT_ERR_READ.
int32_t skipToImageData(FltFileHandle file, int32_t colorDataLength, uint16_t &compression);

}  // namespace psd
