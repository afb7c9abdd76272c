/*
 * Works out the size of an RGBA picture and converts single rows to RGBA, at 8 or 16 bits a
 * sample. Neither converter checks buffer lengths, so the caller must give `out` room for four
 * samples per pixel. The 16-bit one reads each source pixel by its kind and writes it through
 * put().
 */
#include "rgba_rows.h"

#include <cstring>
#include <limits>

#include "psdhost.h"

namespace psdweb {

size_t rgbaBytes(int32_t width, int32_t height, int bits) {
    if (width <= 0 || height <= 0) return 0;
    // Sides are widened before multiplying, as 50000 x 50000 already passes 32 signed bits. A 100
    // x 50 picture at 16 bits takes 40000 bytes.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u * uint64_t(bits / 8);
    // With a 32-bit size_t a plain cast would cut the number to a wrong, smaller size.
    return bytes > std::numeric_limits<size_t>::max() ? 0 : size_t(bytes);
}

bool rgba8Row(int32_t kind, const uint8_t *row, int32_t width, uint8_t *out) {
    if (kind == PSDHOST_RGBA) {
        std::memcpy(out, row, size_t(width) * 4);
        return true;
    }
    if (kind != PSDHOST_RGB) return false;
    for (int32_t x = 0; x < width; ++x, row += 3, out += 4) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
        out[3] = 255;
    }
    return true;
}

namespace {

constexpr uint16_t kOpaque = 65535;

// Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080.
uint16_t wide(uint8_t v) { return uint16_t(v * 257u); }

uint16_t sampleAt(const uint8_t *row, int32_t i) {
    uint16_t v;
    // Copied rather than read through a cast pointer, since a byte row need not be aligned for
    // uint16_t. The index counts samples, not pixels.
    std::memcpy(&v, row + size_t(i) * 2, 2);  // the machine's byte order, as the library delivers
    return v;
}

void put(uint16_t *out, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

}  // namespace

// `palette` is read for PSDHOST_INDEXED only. The kind is tested per pixel, so an unknown one
// fails before anything is written, but a width of 0 returns true for any kind.
bool rgba16Row(int32_t kind, const uint8_t *row, int32_t width, const uint8_t *palette, uint16_t *out) {
    for (int32_t x = 0; x < width; ++x, out += 4) {
        switch (kind) {
        case PSDHOST_BITMAP: {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            const uint16_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : kOpaque;  // 1 is black
            put(out, v, v, v, kOpaque);
            break;
        }
        case PSDHOST_GREY8: put(out, wide(row[x]), wide(row[x]), wide(row[x]), kOpaque); break;
        case PSDHOST_INDEXED: {
            const uint8_t *c = palette + size_t(row[x]) * 3;
            put(out, wide(c[0]), wide(c[1]), wide(c[2]), kOpaque);
            break;
        }
        case PSDHOST_RGB: put(out, wide(row[3 * x]), wide(row[3 * x + 1]), wide(row[3 * x + 2]), kOpaque); break;
        case PSDHOST_RGBA:
            put(out, wide(row[4 * x]), wide(row[4 * x + 1]), wide(row[4 * x + 2]), wide(row[4 * x + 3]));
            break;
        case PSDHOST_GREY_ALPHA: put(out, wide(row[2 * x]), wide(row[2 * x]), wide(row[2 * x]), wide(row[2 * x + 1])); break;
        case PSDHOST_GREY16: {
            const uint16_t g = sampleAt(row, x);
            put(out, g, g, g, kOpaque);
            break;
        }
        case PSDHOST_GREY_ALPHA16: {
            // Grey and alpha alternate, so pixel 3 has its grey in sample 6 and its alpha in
            // sample 7.
            const uint16_t g = sampleAt(row, 2 * x);
            put(out, g, g, g, sampleAt(row, 2 * x + 1));
            break;
        }
        case PSDHOST_RGB16: put(out, sampleAt(row, 3 * x), sampleAt(row, 3 * x + 1), sampleAt(row, 3 * x + 2), kOpaque); break;
        case PSDHOST_RGBA16:
            put(out, sampleAt(row, 4 * x), sampleAt(row, 4 * x + 1), sampleAt(row, 4 * x + 2), sampleAt(row, 4 * x + 3));
            break;
        default: return false;
        }
    }
    return true;
}

}  // namespace psdweb
