/*
 * Checks a document's header, describes its image in the host's record, then walks on to the
 * compression word to tell packed data from raw. The record is filled before that walk, so a read
 * error there leaves it partly written.
 */
#include "psd/info.h"

#include "psd/fixed_text.h"
#include "filter/krn.h"
#include "psd/layout.h"

namespace psd {

namespace {

// Rows padded to 4 bytes; wraps modulo 2^32 for oversized headers by design.
int32_t paddedImageSize(int32_t width, int32_t bitsPerPixel, int32_t height) {
    // Five pixels of 24 bits: (120 + 31) / 32 * 4 = 16 bytes a row. Unsigned arithmetic keeps the
    // wrap defined.
    const uint32_t rowBits = static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel) + 31u;
    const uint32_t size = rowBits / 32u * 4u * static_cast<uint32_t>(height);
    return static_cast<int32_t>(size);
}

void describeImage(const PsdHeader &h, FltFileInfo &info) {
    info.formatId = FLT_FORMAT_PSD;
    info.width = h.width;
    info.height = h.height;
    // Set before imageSize and sixteenBitCode, which are derived from it.
    info.bitsPerPixel = bitsPerPixelDelivered(h);
    info.imageSize = paddedImageSize(h.width, info.bitsPerPixel, h.height);
    info.fixedZero = 0;
    info.sixteenBitCode = info.bitsPerPixel == 16 ? 2 : 0;
}

}  // namespace

int32_t describeDocument(const FltInfoParams &params) {
    const FltFileHandle file = params.fileHandle;
    FltFileInfo &info = *params.fileInfo;

    krnFileSeek(file, 0, KRN_SEEK_SET);
    uint8_t raw[kHeaderSize];
    if (krnFileRead(file, raw, kHeaderSize) != kHeaderSize) return FLT_ERR_READ;
    const PsdHeader header = decodeHeader(raw);
    if (!hasPsdSignature(header)) return FLT_ERR_FORMAT;
    if (header.version != 1) return FLT_ERR_FORMAT;
    if (header.mode > PSD_MODE_RGB) return FLT_ERR_MODE;

    describeImage(header, info);

    uint16_t compression = 0;
    // Skips relative to the current position, so it must directly follow the 30-byte header read.
    const int32_t status = skipToImageData(file, header.colorDataLength, compression);
    if (status != FLT_SUCCESS) return status;
    // For raw data compressionName stays as the caller left it.
    if (compression != PSD_COMPRESSION_RAW) flt::copyFixedText(info.compressionName, "Run Length");
    info.fixedOne = 1;
    return FLT_SUCCESS;
}

}  // namespace psd
