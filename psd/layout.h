// The Photoshop document layout as this module reads and writes it: one
// merged image, channel plane after channel plane, raw or with every channel
// row PackBits-packed. All numbers in a document are big-endian.
#pragma once

#include <cstdint>

#include "filter/flt.h"

namespace psd {

constexpr int32_t kHeaderSize = 30;          // 26-byte file header plus colorDataLength
constexpr int32_t kColorTableOffset = 30;    // first byte of the colour mode data
constexpr int32_t kColorTableSize = 768;     // 256 red, 256 green, 256 blue
constexpr int16_t kMaxPlacedChannels = 4;
constexpr int32_t kMaxRowLengthEntry = 65535;  // rowLengths entries are unsigned 16-bit counts

constexpr int16_t PSD_MODE_BITMAP = 0;
constexpr int16_t PSD_MODE_GRAYSCALE = 1;
constexpr int16_t PSD_MODE_INDEXED = 2;
constexpr int16_t PSD_MODE_RGB = 3;
constexpr int16_t PSD_MODE_DUOTONE = 8;

constexpr uint16_t PSD_COMPRESSION_RAW = 0;
constexpr uint16_t PSD_COMPRESSION_RLE = 1;

// The decoded 30 bytes at the start of every document.
struct PsdHeader {
    uint8_t signature[4];
    int16_t version;
    int16_t channels;
    int32_t height;
    int32_t width;
    int16_t depth;
    int16_t mode;
    int32_t colorDataLength;
};

inline uint16_t readBe16(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t readBe32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void writeBe16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void writeBe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

PsdHeader decodeHeader(const uint8_t (&raw)[kHeaderSize]);
void encodeHeader(const PsdHeader &header, uint8_t (&raw)[kHeaderSize]);

bool hasPsdSignature(const PsdHeader &header);

// Channels beyond the fourth are never placed into a pixel.
inline int16_t limitChannels(int16_t channels) {
    return channels > kMaxPlacedChannels ? kMaxPlacedChannels : channels;
}

// Bytes of one channel row: depth x width bits made up to whole bytes. In
// 64 bits, so that no header can make it wrap; negative for nonsense headers.
inline int64_t channelRowLength(int16_t depth, int32_t width) {
    const int64_t bits = int64_t{depth} * width;
    // Rounded up for real rows; a negative width or depth (a width of -1 at
    // 8 bits included, which division would round to 0) stays negative, a
    // row no buffer can hold.
    return bits < 0 ? (bits - 7) / 8 : (bits + 7) / 8;
}

// Reads the three length-prefixed sections and the compression word that
// follow the header, skipping the sections' bodies. On success the file
// stands at the first byte of the image data. Returns FLT_SUCCESS or
// FLT_ERR_READ.
int32_t skipToImageData(FltFileHandle file, int32_t colorDataLength, uint16_t &compression);

}  // namespace psd
