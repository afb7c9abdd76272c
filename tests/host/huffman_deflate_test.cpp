// The project's Huffman-only deflate against zlib: its streams inflate to
// the bytes given, alone or as bands one after another in one stream, on
// inputs that make one symbol, every symbol, and codes longer than the
// format allows; and they are no larger than zlib's Huffman-only streams
// by more than a hair.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "host/png/huffman_deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes inflated(const Bytes &stream, size_t expected) {
    Bytes out(expected + 16);
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef *>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

size_t zlibHuffmanSize(const Bytes &bytes) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY);
    Bytes out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64);
    z.next_in = const_cast<Bytef *>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const size_t size = out.size() - z.avail_out;
    deflateEnd(&z);
    return size;
}

struct Input {
    std::string name;
    Bytes bytes;
};

// Bytes whose counts grow as Fibonacci numbers: an unlimited Huffman code
// for them is as deep as there are symbols, past the format's 15 bits.
Bytes fibonacciCounts() {
    Bytes out;
    uint64_t a = 1, b = 1;
    for (int symbol = 0; symbol < 26; ++symbol) {
        out.insert(out.end(), a, static_cast<uint8_t>(symbol * 7));
        const uint64_t next = a + b;
        a = b;
        b = next;
    }
    return out;
}

std::vector<Input> inputs() {
    std::mt19937 random(11);
    Bytes uniform(300000), photographLike(500000), one(100000, 42), two(70000);
    for (uint8_t &b : uniform) b = static_cast<uint8_t>(random());
    std::normal_distribution<double> small(0, 6);
    for (uint8_t &b : photographLike) b = static_cast<uint8_t>(static_cast<int>(std::lround(small(random))) & 255);
    for (size_t i = 0; i < two.size(); ++i) two[i] = i % 3 ? 9 : 200;
    return {{"empty", {}}, {"one byte", {5}}, {"one value", one}, {"two values", two}, {"every value", uniform},
            {"filtered photograph", photographLike}, {"codes past 15 bits", fibonacciCounts()}};
}

TEST(HuffmanDeflate, StreamsInflateToTheirBytesAloneAndAsBandsInOneStream) {
    for (const Input &input : inputs()) {
        SCOPED_TRACE(input.name);
        Bytes alone;
        psdhost::huffmanDeflate(input.bytes.data(), input.bytes.size(), true, alone);
        EXPECT_EQ(inflated(alone, input.bytes.size()), input.bytes);
        // Three bands: the first two end on a byte's boundary, the last final.
        Bytes banded, expected;
        const size_t third = input.bytes.size() / 3;
        for (int band = 0; band < 3; ++band) {
            const size_t from = band * third, to = band == 2 ? input.bytes.size() : from + third;
            psdhost::huffmanDeflate(input.bytes.data() + from, to - from, band == 2, banded);
        }
        EXPECT_EQ(inflated(banded, input.bytes.size()), input.bytes);
    }
}

TEST(HuffmanDeflate, StreamsAreAsSmallAsZlibsHuffmanCodes) {
    for (const Input &input : inputs()) {
        if (input.bytes.size() < 10000) continue;
        SCOPED_TRACE(input.name);
        Bytes ours;
        psdhost::huffmanDeflate(input.bytes.data(), input.bytes.size(), true, ours);
        EXPECT_LE(ours.size(), zlibHuffmanSize(input.bytes) * 102 / 100 + 64);
    }
}

}  // namespace
