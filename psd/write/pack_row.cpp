#include "psd/write/pack_row.h"

#include <cstring>

namespace psd {

namespace {

constexpr int32_t kMaxLiteral = 127;
constexpr int32_t kMaxRun = 127;

inline uint64_t load64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Non-zero when some byte of v is zero.
inline uint64_t zeroBytes(uint64_t v) {
    return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Where a word loaded from memory holds its first flagged byte: the lowest
// one, on a little-endian processor.
inline int32_t firstFlaggedByte(uint64_t flags) {
    return __builtin_ctzll(flags) / 8;
}
#define PSD_FIRST_FLAGGED_BYTE 1
#endif

// The first position from i on where three equal bytes begin, or n when
// there is none. Eight positions are ruled out at a time: byte k of
// (a ^ b) | (b ^ c) is zero only when bytes i + k, i + k + 1 and i + k + 2
// are equal, so a word with no zero byte holds no run start. zeroBytes
// flags the lowest zero byte exactly (a false flag needs a borrow from a
// zero byte below it), so the first run start is read off the word where
// the byte order allows; elsewhere the word is searched byte by byte.
int32_t nextRunStart(const uint8_t *row, int32_t n, int32_t i) {
    while (i + 10 <= n) {  // the third load reads bytes i + 2 to i + 9
        const uint64_t a = load64(row + i), b = load64(row + i + 1), c = load64(row + i + 2);
        const uint64_t flags = zeroBytes((a ^ b) | (b ^ c));
#if PSD_FIRST_FLAGGED_BYTE
        if (flags != 0) return i + firstFlaggedByte(flags);
#else
        if (flags != 0) break;
#endif
        i += 8;
    }
    for (; i + 2 < n; ++i)
        if (row[i] == row[i + 1] && row[i + 1] == row[i + 2]) return i;
    return n;
}

// Bytes equal to row[i] from i on, at most 127; eight compared at a time
// while eight remain.
inline int32_t runLength(const uint8_t *row, int32_t n, int32_t i) {
    const int32_t limit = n - i < kMaxRun ? n - i : kMaxRun;
    const uint64_t same = 0x0101010101010101ull * row[i];
    int32_t r = 1;
    while (r + 8 <= limit && load64(row + i + r) == same) r += 8;
    while (r < limit && row[i + r] == row[i]) ++r;
    return r;
}

// Literal packets of at most 127 bytes for row[from, to).
int32_t writeLiterals(const uint8_t *row, int32_t from, int32_t to, uint8_t *out) {
    int32_t length = 0;
    while (from < to) {
        const int32_t count = to - from < kMaxLiteral ? to - from : kMaxLiteral;
        out[length++] = static_cast<uint8_t>(count - 1);
        std::memcpy(out + length, row + from, static_cast<size_t>(count));
        length += count;
        from += count;
    }
    return length;
}

}  // namespace

// The same packets as the byte-at-a-time rule: bytes go into literal packets
// of up to 127 until three equal bytes begin a run; a run takes up to 127
// bytes, and what is left after it is scanned afresh. Single bytes and pairs
// therefore stay literal, and a literal packet closes at 127 bytes, at a run
// or at the end of the row.
int32_t packRow(const uint8_t *row, int32_t n, uint8_t *out) {
    int32_t length = 0;
    int32_t i = 0;
    while (i < n) {
        const int32_t run = nextRunStart(row, n, i);
        length += writeLiterals(row, i, run, out + length);
        if (run == n) break;
        const int32_t r = runLength(row, n, run);
        out[length++] = static_cast<uint8_t>(257 - r);  // the header 1 - r
        out[length++] = row[run];
        i = run + r;
    }
    return length;
}

}  // namespace psd
