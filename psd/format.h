// The facts of the Photoshop document format that the filter and the host
// library both rely on, in one place: header-only, allocation-free and
// free of exceptions, so that the filter's build and the host's share it.
// Every number in a document is big-endian, assembled byte by byte.
#pragma once

#include <cstdint>

#include "psd/packbits.h"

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
constexpr int16_t PSD_MODE_CMYK = 4;
constexpr int16_t PSD_MODE_MULTICHANNEL = 7;
constexpr int16_t PSD_MODE_DUOTONE = 8;
constexpr int16_t PSD_MODE_LAB = 9;

// A document's first four bytes; those of each image resource, and of each
// tagged block of the layer section (large documents' long ones: 8B64).
constexpr char kDocumentSignature[] = "8BPS";
constexpr char kBlockSignature[] = "8BIM";
constexpr char kLargeBlockSignature[] = "8B64";
constexpr int32_t kSignatureSize = 4;

inline bool hasSignature(const void *bytes, const char (&signature)[kSignatureSize + 1]) {
    const auto *b = static_cast<const char *>(bytes);
    for (int32_t i = 0; i < kSignatureSize; ++i)
        if (b[i] != signature[i]) return false;
    return true;
}

constexpr uint16_t PSD_COMPRESSION_RAW = 0;
constexpr uint16_t PSD_COMPRESSION_RLE = 1;

// Large documents (version 2, .psb) differ from version 1, in what a
// reader of the merged image touches, in two places: the layer section's
// length is 8 bytes, and the PackBits row-length table's entries are 4.
// Their sides reach 300,000 pixels.
constexpr int16_t kLargeDocumentVersion = 2;
constexpr int32_t kLargeDocumentSideLimit = 300000;

inline int32_t layerSectionLengthBytes(int16_t version) { return version == kLargeDocumentVersion ? 8 : 4; }
inline int32_t rowLengthEntryBytes(int16_t version) { return version == kLargeDocumentVersion ? 4 : 2; }

// Image resource identifiers a host asks about.
constexpr uint16_t kResourceResolution = 1005;
constexpr uint16_t kResourceIccProfile = 1039;
constexpr uint16_t kResourceAlphaIdentifiers = 1053;
constexpr uint16_t kResourceVersionInfo = 1057;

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

inline uint64_t readBe64(const uint8_t *p) { return uint64_t{readBe32(p)} << 32 | readBe32(p + 4); }

// A row-length table entry of either size.
inline uint32_t readRowLength(const uint8_t *p, int32_t entryBytes) {
    return entryBytes == 4 ? readBe32(p) : readBe16(p);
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

inline PsdHeader decodeHeader(const uint8_t (&raw)[kHeaderSize]) {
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

inline void encodeHeader(const PsdHeader &h, uint8_t (&raw)[kHeaderSize]) {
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

inline bool hasPsdSignature(const PsdHeader &h) { return hasSignature(h.signature, kDocumentSignature); }

// Channels beyond the fourth are never placed into a pixel.
inline int16_t limitChannels(int16_t channels) {
    return channels > kMaxPlacedChannels ? kMaxPlacedChannels : channels;
}

// The channels a load places: 8-, 24- and 32-bit targets (1, 3 and 4
// bytes a pixel) interleave as many as both the document's placed channels
// and a pixel's bytes hold; every other target takes channel 0 alone.
// Channel 0 is placed even for a header channel count of 0 or less.
inline int32_t channelsPlaced(int32_t bytesPerPixel, int32_t placedChannels) {
    const int32_t b = bytesPerPixel;
    if (b != 1 && b != 3 && b != 4) return 1;
    const int32_t placed = placedChannels < b ? placedChannels : b;
    return placed < 1 ? 1 : placed;
}

// The bits a pixel a load delivers: greyscale documents 8 or 16 whatever
// their channels; every other mode one sample of depth bits a placed channel.
inline int32_t bitsPerPixelDelivered(const PsdHeader &h) {
    if (h.mode == PSD_MODE_GRAYSCALE) return h.depth == 16 ? 16 : 8;
    return int32_t{h.depth} * int32_t{limitChannels(h.channels)};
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

}  // namespace psd
