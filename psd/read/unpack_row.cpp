#include "psd/read/unpack_row.h"

#include <cstring>

#include "psd/ssse3.h"

namespace psd {

namespace {

#if PSD_SSSE3
// Literal bytes into every Step-th byte, sixteen at a time: each 16-byte
// block of the output is read, the new bytes are shuffled into their places
// and the other bytes, which belong to other channels, are written back as
// they were. count is taken in whole blocks of 16, so the caller must leave
// room for the rounding on both sides (the fast path does).
// For output block b of a Step-strided copy: which of the sixteen new bytes
// each output byte takes (0x80: none), and which output bytes keep their value.
template <int32_t Step>
struct InterleaveMasks {
    uint8_t shuffles[Step][16];
    uint8_t keeps[Step][16];
};

template <int32_t Step>
constexpr InterleaveMasks<Step> interleaveMasks() {
    InterleaveMasks<Step> m{};
    for (int32_t block = 0; block < Step; ++block)
        for (int32_t j = 0; j < 16; ++j) {
            const int32_t at = block * 16 + j;
            const bool ours = at % Step == 0;
            m.shuffles[block][j] = ours ? static_cast<uint8_t>(at / Step) : 0x80;
            m.keeps[block][j] = ours ? 0x00 : 0xFF;
        }
    return m;
}

template <int32_t Step>
PSD_SSSE3_FUNCTION void copyInterleavedSsse3(uint8_t *out, const uint8_t *in, int32_t count) {
    alignas(16) static constexpr InterleaveMasks<Step> kMasks = interleaveMasks<Step>();
    __m128i shuffle[Step], keep[Step];
    for (int32_t block = 0; block < Step; ++block) {
        shuffle[block] = _mm_load_si128(reinterpret_cast<const __m128i *>(kMasks.shuffles[block]));
        keep[block] = _mm_load_si128(reinterpret_cast<const __m128i *>(kMasks.keeps[block]));
    }
    for (int32_t k = 0; k < count; k += 16, in += 16, out += 16 * Step) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        for (int32_t block = 0; block < Step; ++block) {
            __m128i *place = reinterpret_cast<__m128i *>(out + 16 * block);
            const __m128i old = _mm_loadu_si128(place);
            const __m128i mixed = _mm_or_si128(_mm_and_si128(old, keep[block]), _mm_shuffle_epi8(bytes, shuffle[block]));
            _mm_storeu_si128(place, mixed);
        }
    }
}

#endif

// Where decoded bytes go: every Step-th byte of the row. The step is a
// template argument for the steps that occur (1, 3 and 4), so that the many
// short packets of photographic rows cost little each.
template <int32_t Step>
struct FixedStep {
    static constexpr int32_t step() { return Step; }
    static void copy(uint8_t *out, const uint8_t *in, int32_t count) {
        if (Step == 1) {
            std::memcpy(out, in, static_cast<size_t>(count));
            return;
        }
        for (const uint8_t *end = in + count; in != end; ++in, out += Step) *out = *in;
    }
    static void fill(uint8_t *out, uint8_t value, int32_t count) {
        if (Step == 1) {
            std::memset(out, value, static_cast<size_t>(count));
            return;
        }
        for (uint8_t *end = out + int64_t{count} * Step; out != end; out += Step) *out = value;
    }
};

// Copies and fills rounded up to whole groups of bytes, for packets far
// enough from both ends of the row: the extra places belong to this channel
// and lie below the bytes still wanted, so later packets (or the zeros that
// end a short row) write them again; the extra packed bytes lie within the
// packed row. Fixed-length groups spare the branch on each packet's length.
template <int32_t Step>
struct Rounded {
    static void copy(uint8_t *out, const uint8_t *in, int32_t count) {
        for (int32_t k = 0; k < count; k += 8, in += 8, out += 8 * Step) {
            out[0] = in[0];
            out[Step] = in[1];
            out[2 * Step] = in[2];
            out[3 * Step] = in[3];
            out[4 * Step] = in[4];
            out[5 * Step] = in[5];
            out[6 * Step] = in[6];
            out[7 * Step] = in[7];
        }
    }
    // Runs are mostly short (3 or 4 bytes in photographs): groups of four.
    static void fill(uint8_t *out, uint8_t value, int32_t count) {
        for (int32_t k = 0; k < count; k += 4, out += 4 * Step) out[0] = out[Step] = out[2 * Step] = out[3 * Step] = value;
    }
};

// Step 1, for packets far enough from both ends of the row, as Rounded:
// fixed-size blocks become a few vector moves, and a literal of up to 64
// bytes or a run of up to 16 (nine in ten of a photograph's literals, nearly
// all its runs) takes no branch on its length.
struct ContiguousBlocks {
    static void copy(uint8_t *out, const uint8_t *in, int32_t count) {
        std::memcpy(out, in, 64);
        if (count > 64) std::memcpy(out + 64, in + 64, 64);
    }
    static void fill(uint8_t *out, uint8_t value, int32_t count) {
        std::memset(out, value, 16);
        for (int32_t k = 16; k < count; k += 16) std::memset(out + k, value, 16);
    }
};

#if PSD_SSSE3
// As Rounded, with literals copied sixteen bytes at a time.
template <int32_t Step>
struct RoundedSsse3 {
    static void copy(uint8_t *out, const uint8_t *in, int32_t count) { copyInterleavedSsse3<Step>(out, in, count); }
    static void fill(uint8_t *out, uint8_t value, int32_t count) { Rounded<Step>::fill(out, value, count); }
};
#endif

struct AnyStep {
    int32_t stride;
    int32_t step() const { return stride; }
    void copy(uint8_t *out, const uint8_t *in, int32_t count) const {
        for (int32_t k = 0; k < count; ++k) out[int64_t{k} * stride] = in[k];
    }
    void fill(uint8_t *out, uint8_t value, int32_t count) const {
        for (int32_t k = 0; k < count; ++k) out[int64_t{k} * stride] = value;
    }
};

// Invariant: every byte written lies within the wanted bytes' places, and no
// packed byte at or past packedCount is taken. While a whole packet of the
// largest size, rounded up, fits on both sides, packets are expanded without
// cutting (by Fast); near either end each one is cut as needed.
template <typename Placement, typename Fast>
int32_t unpackWith(const Placement &place, const Fast &fast, const uint8_t *packed, int32_t packedCount, uint8_t *out,
                   int32_t wanted) {
    int32_t produced = 0;
    int32_t next = 0;
    // Room for a header and 128 data bytes, each rounded up to 136.
    const int32_t roomyPacked = packedCount - 137;
    const int32_t roomyWanted = wanted - 136;
    while (next <= roomyPacked && produced <= roomyWanted) {
        const auto header = static_cast<int8_t>(packed[next++]);
        if (header >= 0) {
            const int32_t count = header + 1;
            fast.copy(out + int64_t{produced} * place.step(), packed + next, count);
            next += count;
            produced += count;
        } else if (header != -128) {
            const int32_t count = 1 - header;
            fast.fill(out + int64_t{produced} * place.step(), packed[next++], count);
            produced += count;
        }
    }
    while (produced < wanted && next < packedCount) {
        const auto header = static_cast<int8_t>(packed[next++]);
        uint8_t *at = out + int64_t{produced} * place.step();
        const int32_t remaining = wanted - produced;
        if (header >= 0) {
            int32_t count = header + 1;
            if (count > remaining) count = remaining;
            const int32_t available = packedCount - next;
            if (count > available) count = available;
            place.copy(at, packed + next, count);
            next += count;
            produced += count;
        } else if (header != -128) {
            if (next >= packedCount) break;
            int32_t count = 1 - header;
            if (count > remaining) count = remaining;
            place.fill(at, packed[next++], count);
            produced += count;
        }
    }
    const int32_t yielded = produced;
    if (produced < wanted) place.fill(out + int64_t{produced} * place.step(), 0, wanted - produced);
    return yielded;
}

}  // namespace

// Into consecutive bytes: plain vector moves are the fastest expansion any
// processor has here (an RGB row's planes are decoded so, then joined), so
// this one decoder serves every processor.
int32_t unpackRowContiguous(const uint8_t *packed, int32_t packedCount, uint8_t *out, int32_t wanted) {
    return unpackWith(FixedStep<1>{}, ContiguousBlocks{}, packed, packedCount, out, wanted);
}

int32_t unpackRowPortable(const uint8_t *packed, int32_t packedCount, uint8_t *out, int32_t step, int32_t wanted) {
    switch (step) {
    case 1: return unpackRowContiguous(packed, packedCount, out, wanted);
    case 3: return unpackWith(FixedStep<3>{}, Rounded<3>{}, packed, packedCount, out, wanted);
    case 4: return unpackWith(FixedStep<4>{}, Rounded<4>{}, packed, packedCount, out, wanted);
    default: return unpackWith(AnyStep{step}, AnyStep{step}, packed, packedCount, out, wanted);
    }
}

int32_t unpackRow(const uint8_t *packed, int32_t packedCount, uint8_t *out, int32_t step, int32_t wanted) {
    if (step == 1) return unpackRowContiguous(packed, packedCount, out, wanted);
#if PSD_SSSE3
    if ((step == 3 || step == 4) && haveSsse3()) {
        if (step == 3) return unpackWith(FixedStep<3>{}, RoundedSsse3<3>{}, packed, packedCount, out, wanted);
        return unpackWith(FixedStep<4>{}, RoundedSsse3<4>{}, packed, packedCount, out, wanted);
    }
#endif
    return unpackRowPortable(packed, packedCount, out, step, wanted);
}

}  // namespace psd
