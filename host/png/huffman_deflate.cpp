#include "host/png/huffman_deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace psdhost {

namespace {

constexpr int kLiterals = 257;        // the bytes and the end of a block
constexpr int kEndOfBlock = 256;
constexpr int kMostCodeBits = 15;     // of the literal and distance codes
constexpr int kMostLengthBits = 7;    // of the code-length codes
constexpr size_t kBlockBytes = 16 * 1024;
// The most a block's header takes: its fields, 19 lengths of 3 bits, and
// 259 lengths of at most 7 bits and 7 extra.
constexpr size_t kMostHeaderBytes = (17 + 19 * 3 + 259 * 14) / 8 + 1;
// The order in which a block's header gives the code-length codes' lengths.
constexpr int kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The 8 bytes of v, least significant first: one store where the
// processor keeps them so.
inline void storeLittleEndian(uint8_t *to, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(to, &v, sizeof v);
#else
    for (int i = 0; i < 8; ++i) to[i] = static_cast<uint8_t>(v >> (8 * i));
#endif
}

// Bits written least significant first, as deflate packs them, into room
// asked for beforehand (room()), and 8 bytes more, which a flush may store
// past what it keeps: the caller keeps to what it asked.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t> &out) : out_(out), at_(out.size()) {}
    void room(size_t bytes) {
        if (out_.size() < at_ + bytes + 8) out_.resize(at_ + bytes + 8);
    }
    // Fewer than 8 bits are held between calls; a put adds at most 56.
    void put(uint32_t bits, int count) {
        add(bits, count);
        flush();
    }
    // Without a flush: at most 56 bits between flushes.
    void add(uint32_t bits, int count) {
        buffer_ |= uint64_t{bits} << filled_;
        filled_ += count;
    }
    // The whole bytes held out, in one store of 8 (little-endian).
    void flush() {
        storeLittleEndian(out_.data() + at_, buffer_);
        const int whole = filled_ & ~7;
        at_ += static_cast<size_t>(whole / 8);
        buffer_ = whole == 64 ? 0 : buffer_ >> whole;
        filled_ -= whole;
    }
    // The bits so far, the last byte padded with zeros.
    void align() {
        for (; filled_ > 0; filled_ -= 8, buffer_ >>= 8) out_[at_++] = static_cast<uint8_t>(buffer_);
        filled_ = 0;
        buffer_ = 0;
    }
    void bytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) out_[at_++] = b;
    }
    // The output cut to what was written, once aligned.
    void finish() { out_.resize(at_); }

private:
    std::vector<uint8_t> &out_;
    size_t at_;
    uint64_t buffer_ = 0;
    int filled_ = 0;  // bits held in buffer_
};

// Huffman code lengths for the n counts, none longer than most: the
// lengths of a Huffman tree (two queues over the counts sorted), then,
// where a code is too long, the longest ones shortened to most and the
// Kraft sum made whole again by lengthening the codes just under it, as
// zlib does. Every count of zero gets length 0; at least two symbols get a
// code. One function for both alphabets, n at most kLiterals.
void codeLengths(const uint32_t *given, int n, int most, uint8_t *lengths) {
    std::array<uint32_t, kLiterals> counts{};
    std::copy(given, given + n, counts.begin());
    int used = 0;
    for (int s = 0; s < n; ++s) used += counts[static_cast<size_t>(s)] != 0;
    for (int s = 0; used < 2 && s < n; ++s)
        if (counts[static_cast<size_t>(s)] == 0) counts[static_cast<size_t>(s)] = 1, ++used;
    // Nodes: the leaves sorted by count, then the inner nodes made of them.
    std::array<uint32_t, 2 * kLiterals> weight{};
    std::array<int, 2 * kLiterals> parent{}, symbol{}, depth{};
    int leaves = 0;
    for (int s = 0; s < n; ++s)
        if (counts[static_cast<size_t>(s)] != 0) symbol[static_cast<size_t>(leaves++)] = s;
    std::sort(symbol.begin(), symbol.begin() + leaves,
              [&](int a, int b) { return counts[static_cast<size_t>(a)] < counts[static_cast<size_t>(b)]; });
    for (int i = 0; i < leaves; ++i) weight[static_cast<size_t>(i)] = counts[static_cast<size_t>(symbol[static_cast<size_t>(i)])];
    int nextLeaf = 0, nextInner = leaves, made = leaves;
    auto lightest = [&]() {
        const bool leaf = nextLeaf < leaves &&
                          (nextInner >= made || weight[static_cast<size_t>(nextLeaf)] <= weight[static_cast<size_t>(nextInner)]);
        return leaf ? nextLeaf++ : nextInner++;
    };
    while (made < 2 * leaves - 1) {
        const int a = lightest(), b = lightest();
        weight[static_cast<size_t>(made)] = weight[static_cast<size_t>(a)] + weight[static_cast<size_t>(b)];
        parent[static_cast<size_t>(a)] = parent[static_cast<size_t>(b)] = made++;
    }
    // Depths from the root down: a node's parent is made after it.
    for (int node = made - 2; node >= 0; --node)
        depth[static_cast<size_t>(node)] = depth[static_cast<size_t>(parent[static_cast<size_t>(node)])] + 1;
    std::array<int, kMostCodeBits + 1> perLength{};
    int longest = 0;
    for (int i = 0; i < leaves; ++i) {
        const int d = depth[static_cast<size_t>(i)];
        longest = std::max(longest, d);
        ++perLength[static_cast<size_t>(std::min(d, most))];
    }
    // Kraft sum in units of 2^-most: over 2^most where codes were shortened.
    if (longest > most) {
        uint64_t kraft = 0;
        for (int l = 1; l <= most; ++l) kraft += uint64_t(perLength[static_cast<size_t>(l)]) << (most - l);
        while (kraft > (uint64_t{1} << most)) {
            // A code of the longest length moves under one just shorter,
            // which becomes two codes a bit longer: the sum falls by one unit.
            --perLength[static_cast<size_t>(most)];
            int l = most - 1;
            while (perLength[static_cast<size_t>(l)] == 0) --l;
            --perLength[static_cast<size_t>(l)];
            perLength[static_cast<size_t>(l + 1)] += 2;
            kraft -= 1;
        }
    }
    // The lengths handed out again, the longest to the rarest symbols.
    std::fill(lengths, lengths + n, uint8_t{0});
    int l = std::min(longest, most);
    for (int i = 0; i < leaves; ++i) {
        while (perLength[static_cast<size_t>(l)] == 0) --l;
        lengths[symbol[static_cast<size_t>(i)]] = static_cast<uint8_t>(l);
        --perLength[static_cast<size_t>(l)];
    }
}

// The canonical codes of the n lengths, bit-reversed, as deflate sends them.
void codesOf(const uint8_t *lengths, int n, uint16_t *codes) {
    std::array<int, kMostCodeBits + 2> perLength{}, next{};
    for (int s = 0; s < n; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    for (int l = 1, code = 0; l <= kMostCodeBits; ++l) {
        code = (code + perLength[static_cast<size_t>(l - 1)]) << 1;
        next[static_cast<size_t>(l)] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int l = lengths[s];
        codes[s] = 0;
        if (l == 0) continue;
        uint32_t code = static_cast<uint32_t>(next[static_cast<size_t>(l)]++), reversed = 0;
        for (int b = 0; b < l; ++b, code >>= 1) reversed = reversed << 1 | (code & 1);
        codes[s] = static_cast<uint16_t>(reversed);
    }
}

// The code lengths of a block's two alphabets, run-length coded as the
// format codes them: 16 repeats the last length 3 to 6 times, 17 and 18
// give 3 to 10 and 11 to 138 zeros. Each item a symbol and its extra bits.
struct LengthItem {
    uint8_t symbol, extra;
};

std::vector<LengthItem> runsOf(const std::vector<uint8_t> &lengths) {
    std::vector<LengthItem> items;
    for (size_t i = 0; i < lengths.size();) {
        const uint8_t l = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == l) ++run;
        size_t left = run;
        if (l == 0) {
            while (left >= 11) items.push_back({18, static_cast<uint8_t>(std::min<size_t>(left, 138) - 11)}), left -= std::min<size_t>(left, 138);
            if (left >= 3) items.push_back({17, static_cast<uint8_t>(left - 3)}), left = 0;
        } else {
            items.push_back({l, 0});
            --left;
            while (left >= 3) items.push_back({16, static_cast<uint8_t>(std::min<size_t>(left, 6) - 3)}), left -= std::min<size_t>(left, 6);
        }
        for (; left > 0; --left) items.push_back({l, 0});
        i += run;
    }
    return items;
}

// Each byte's count, in four tables a byte apart in turn: a run of one
// byte then adds to four counters, not one, whose every add would wait on
// the one before.
std::array<uint32_t, kLiterals> countsOf(const uint8_t *bytes, size_t count) {
    std::array<std::array<uint32_t, 256>, 4> parts{};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (size_t k = 0; k < 4; ++k) ++parts[k][bytes[i + k]];
    for (; i < count; ++i) ++parts[0][bytes[i]];
    std::array<uint32_t, kLiterals> counts{};
    for (size_t b = 0; b < 256; ++b) counts[b] = parts[0][b] + parts[1][b] + parts[2][b] + parts[3][b];
    return counts;
}

void writeBlock(const uint8_t *bytes, size_t count, bool final, BitWriter &bits) {
    std::array<uint32_t, kLiterals> counts = countsOf(bytes, count);
    counts[kEndOfBlock] = 1;
    std::array<uint8_t, kLiterals> lengths;
    std::array<uint16_t, kLiterals> codes;
    codeLengths(counts.data(), kLiterals, kMostCodeBits, lengths.data());
    codesOf(lengths.data(), kLiterals, codes.data());
    uint64_t dataBits = 0;
    for (int s = 0; s < kLiterals; ++s) dataBits += uint64_t{counts[static_cast<size_t>(s)]} * lengths[static_cast<size_t>(s)];
    // Invariant: the header takes at most kMostHeaderBytes, the literals and
    // the end code dataBits, and what the bit writer holds 4 bytes.
    bits.room(kMostHeaderBytes + static_cast<size_t>(dataBits / 8) + 8);
    // Two distance codes of one bit, which no literal uses, as zlib gives
    // them: some inflaters want a distance code.
    std::vector<uint8_t> all(lengths.begin(), lengths.end());
    all.push_back(1);
    all.push_back(1);
    const std::vector<LengthItem> items = runsOf(all);
    std::array<uint32_t, 19> lengthCounts{};
    for (const LengthItem &item : items) ++lengthCounts[item.symbol];
    std::array<uint8_t, 19> lengthLengths;
    std::array<uint16_t, 19> lengthCodes;
    codeLengths(lengthCounts.data(), 19, kMostLengthBits, lengthLengths.data());
    codesOf(lengthLengths.data(), 19, lengthCodes.data());
    int given = 19;
    while (given > 4 && lengthLengths[static_cast<size_t>(kLengthOrder[given - 1])] == 0) --given;
    bits.put(final ? 1 : 0, 1);
    bits.put(2, 2);  // dynamic codes
    bits.put(kLiterals - 257, 5);
    bits.put(2 - 1, 5);
    bits.put(static_cast<uint32_t>(given - 4), 4);
    for (int i = 0; i < given; ++i) bits.put(lengthLengths[static_cast<size_t>(kLengthOrder[i])], 3);
    static constexpr int kExtraBits[3] = {2, 3, 7};
    for (const LengthItem &item : items) {
        bits.put(lengthCodes[item.symbol], lengthLengths[item.symbol]);
        if (item.symbol >= 16) bits.put(item.extra, kExtraBits[item.symbol - 16]);
    }
    // Three literals a flush: at most 45 bits, with the 7 held under 56.
    std::array<uint32_t, 256> coded;  // a byte's code, and its length from bit 16
    for (size_t b = 0; b < coded.size(); ++b) coded[b] = codes[b] | uint32_t{lengths[b]} << 16;
    const auto addLiteral = [&](uint8_t byte) { bits.add(coded[byte] & 0xFFFF, static_cast<int>(coded[byte] >> 16)); };
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        addLiteral(bytes[i]);
        addLiteral(bytes[i + 1]);
        addLiteral(bytes[i + 2]);
        bits.flush();
    }
    for (; i < count; ++i) {
        addLiteral(bytes[i]);
        bits.flush();
    }
    bits.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
}

}  // namespace

void huffmanDeflate(const uint8_t *bytes, size_t count, bool last, std::vector<uint8_t> &out) {
    BitWriter bits(out);
    size_t at = 0;
    do {
        const size_t n = std::min(kBlockBytes, count - at);
        writeBlock(bytes + at, n, last && at + n == count, bits);
        at += n;
    } while (at < count);
    bits.room(16);
    if (!last) {  // an empty stored block: the stream on a byte's boundary
        bits.put(0, 3);
        bits.align();
        bits.bytes({0x00, 0x00, 0xff, 0xff});
    }
    bits.align();
    bits.finish();
}

}  // namespace psdhost
