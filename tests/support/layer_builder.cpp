/*
 * Builds layered documents in memory, for tests that need full control over the layer records.
 * layeredDocument has layerSection wrap the body made by layerInfoBody, which encodes each channel
 * and each record's extra data, and then hands the section to rawDocument with a flat merged
 * picture. Version and depth must be the same along this path: version 2 widens the section, block
 * and channel lengths to eight bytes and the packed row counts to four, and depth sets the bytes
 * per sample. Lengths come before their data, so parts are encoded first and then measured.
 */
#include "tests/support/layer_builder.h"

#include "tests/support/oracle.h"

#include <algorithm>

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tk {

namespace {

void appendBe64(Bytes &out, uint64_t v) {
    appendBe32(out, static_cast<uint32_t>(v >> 32));
    appendBe32(out, static_cast<uint32_t>(v));
}

void appendLength(Bytes &out, uint64_t v, bool eightBytes) {
    if (eightBytes) appendBe64(out, v);
    else appendBe32(out, static_cast<uint32_t>(v));
}

void appendText(Bytes &out, const char *text, size_t n) { out.insert(out.end(), text, text + n); }

Bytes zipped(const Bytes &in) {
    // compressBound gives the worst case, so compress2 has room enough. It then stores the true
    // length in size, to which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 6) != Z_OK) throw std::runtime_error("zlib");
    out.resize(size);
    return out;
}

// The format's prediction: each row's samples as differences from the one
// before; 32-bit rows first split into four byte planes.
Bytes predicted(const Bytes &in, int64_t width, int64_t height, int16_t depth) {
    Bytes out = in;
    const int64_t rowBytes = width * (depth / 8);
    for (int64_t y = 0; y < height; ++y) {
        uint8_t *row = out.data() + y * rowBytes;
        if (depth == 16) {
            // Runs from the right, because each difference needs the original value of its left
            // neighbour. 10, 12, 15 becomes 10, 2, 3; from the left, the 15 would be compared with
            // the 2 just written. The first sample stays whole.
            for (int64_t x = width - 1; x > 0; --x) {
                // The difference wraps modulo 65536: 5 after 7 is stored as FFFE, and adding it
                // back gives 5.
                const uint16_t v = static_cast<uint16_t>(((row[2 * x] << 8) | row[2 * x + 1]) -
                                                         ((row[2 * x - 2] << 8) | row[2 * x - 1]));
                row[2 * x] = static_cast<uint8_t>(v >> 8);
                row[2 * x + 1] = static_cast<uint8_t>(v);
            }
            continue;
        }
        if (depth == 32) {
            // The split writes into the row it reads from, so it needs a copy.
            const Bytes original(row, row + rowBytes);
            // With a width of 3, the four bytes of sample 1 go to offsets 1, 4, 7 and 10.
            for (int64_t x = 0; x < width; ++x)
                for (int64_t b = 0; b < 4; ++b) row[b * width + x] = original[static_cast<size_t>(4 * x + b)];
        }
        // Bytewise for depths 8 and 32. At 32 the differences run on across the borders of the
        // byte planes, as the row is taken as one run of bytes.
        for (int64_t i = rowBytes - 1; i > 0; --i) row[i] = static_cast<uint8_t>(row[i] - row[i - 1]);
    }
    return out;
}

// The packed sizes of all rows come first, then the rows, so the two are gathered apart and joined
// at the end. Each row is packed on its own.
Bytes packedChannel(const Bytes &samples, int64_t rowBytes, int64_t height, int16_t version) {
    Bytes table, rows;
    for (int64_t y = 0; y < height; ++y) {
        const Bytes packed = literalPackets(rowOf(samples, rowBytes, y));
        if (version == 2) appendBe32(table, static_cast<uint32_t>(packed.size()));
        else appendBe16(table, static_cast<uint16_t>(packed.size()));
        rows.insert(rows.end(), packed.begin(), packed.end());
    }
    table.insert(table.end(), rows.begin(), rows.end());
    return table;
}

Bytes channelData(const TestLayer &layer, const TestChannel &c, int16_t version, int16_t depth) {
    // Channel -2 is the layer's mask, which has a rectangle of its own. With the layer's sides the
    // row length would be wrong wherever the two differ.
    const bool mask = c.id == -2;
    const int64_t width = mask ? layer.maskRight - layer.maskLeft : layer.right - layer.left;
    const int64_t height = mask ? layer.maskBottom - layer.maskTop : layer.bottom - layer.top;
    const int64_t rowBytes = width * (depth / 8);
    Bytes out;
    appendBe16(out, static_cast<uint16_t>(layer.compression));
    Bytes data;
    switch (layer.compression) {
    case ChannelCompression::Raw: data = c.samples; break;
    case ChannelCompression::PackBits: data = packedChannel(c.samples, rowBytes, height, version); break;
    case ChannelCompression::Zip: data = zipped(c.samples); break;
    case ChannelCompression::ZipPredicted: data = zipped(predicted(c.samples, width, height, depth)); break;
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The key must have four characters. The length is that of the data as given, and no padding is
// added after it.
void appendBlock(Bytes &out, const char *key, const Bytes &data) {
    appendText(out, "8BIM", 4);
    appendText(out, key, 4);
    appendBe32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// UTF-8 to big-endian UTF-16 units, for the tests' names.
Bytes utf16Units(const std::string &text, uint32_t &units) {
    Bytes out;
    units = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        size_t n = 1;
        // The lead byte tells the length of the sequence and gives the top bits. C3 A9 yields 3,
        // then 3 << 6 | 29 hex = E9. The text must be well-formed UTF-8, since continuation bytes
        // are not checked.
        if (c >= 0xF0) cp = c & 0x07, n = 4;
        else if (c >= 0xE0) cp = c & 0x0F, n = 3;
        else if (c >= 0xC0) cp = c & 0x1F, n = 2;
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // Beyond 16 bits a character takes a surrogate pair and counts as two units: 1F600
            // leaves F600, which splits into D83D and DE00.
            cp -= 0x10000;
            appendBe16(out, static_cast<uint16_t>(0xD800 + (cp >> 10)));
            appendBe16(out, static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
            units += 2;
        } else {
            appendBe16(out, static_cast<uint16_t>(cp));
            ++units;
        }
    }
    return out;
}

Bytes extraData(const TestLayer &l) {
    Bytes extra;
    if (l.mask) {
        // Padded to 20 bytes where the real mask and parameters leave it shorter.
        const size_t written = 18 + (l.realMask ? 18 : 0) + l.maskParameters.size();
        const size_t body = std::max<size_t>(20, written);
        appendBe32(extra, static_cast<uint32_t>(body));
        for (int32_t v : {l.maskTop, l.maskLeft, l.maskBottom, l.maskRight}) appendBe32(extra, static_cast<uint32_t>(v));
        extra.push_back(l.maskDefault);
        extra.push_back(l.maskFlags);
        if (l.realMask) {
            extra.push_back(0);  // its flags
            extra.push_back(l.realDefault);
            for (int32_t v : {l.realTop, l.realLeft, l.realBottom, l.realRight}) appendBe32(extra, static_cast<uint32_t>(v));
        }
        extra.insert(extra.end(), l.maskParameters.begin(), l.maskParameters.end());
        extra.insert(extra.end(), body - written, 0);
    } else {
        appendBe32(extra, 0);
    }
    appendBe32(extra, 0);  // blending ranges
    // The padding counts from the name's length byte, not from the start of the extra data. "Sky"
    // fills 4 bytes and needs none, "Layer" takes 6 and gets 2. The length is a single byte, so a
    // name holds at most 255 bytes.
    const size_t nameStart = extra.size();
    extra.push_back(static_cast<uint8_t>(l.name.size()));
    appendText(extra, l.name.data(), l.name.size());
    while ((extra.size() - nameStart) % 4 != 0) extra.push_back(0);
    if (!l.unicodeName.empty()) {
        uint32_t units = 0;
        const Bytes utf16 = utf16Units(l.unicodeName, units);
        Bytes block;
        appendBe32(block, units);
        block.insert(block.end(), utf16.begin(), utf16.end());
        appendBlock(extra, "luni", block);
    }
    if (l.sectionType != 0) {
        Bytes block;
        appendBe32(block, static_cast<uint32_t>(l.sectionType));
        appendText(block, "8BIM", 4);
        appendText(block, l.sectionBlend, 4);
        appendBlock(extra, "lsct", block);
    }
    // 255 is full fill opacity, and is expressed by leaving the block out.
    if (l.fillOpacity != 255) appendBlock(extra, "iOpa", Bytes{l.fillOpacity, 0, 0, 0});
    for (const std::string &key : l.extraKeys) appendBlock(extra, key.c_str(), Bytes(4, 0));
    for (const auto &[key, block] : l.extraBlocks) appendBlock(extra, key.c_str(), block);
    return extra;
}

Bytes layerInfoBody(const std::vector<TestLayer> &layers, int16_t version, int16_t depth) {
    Bytes out;
    appendBe16(out, static_cast<uint16_t>(layers.size()));
    // Channel data follows only after the last record, while each record states its channels'
    // lengths. The encoded channels are kept here meanwhile.
    std::vector<std::vector<Bytes>> data;
    for (const TestLayer &l : layers) {
        for (int32_t v : {l.top, l.left, l.bottom, l.right}) appendBe32(out, static_cast<uint32_t>(v));
        appendBe16(out, static_cast<uint16_t>(l.channels.size()));
        data.emplace_back();
        for (const TestChannel &c : l.channels) {
            data.back().push_back(channelData(l, c, version, depth));
            appendBe16(out, static_cast<uint16_t>(c.id));
            // The length includes the two bytes of the compression code: a raw 2 x 2 channel of 8
            // bits counts 6.
            appendLength(out, data.back().back().size(), version == 2);
        }
        appendText(out, "8BIM", 4);
        appendText(out, l.blendMode, 4);
        out.push_back(l.opacity);
        out.push_back(l.clipping ? 1 : 0);
        out.push_back(l.flags);
        out.push_back(0);
        const Bytes extra = extraData(l);
        appendBe32(out, static_cast<uint32_t>(extra.size()));
        out.insert(out.end(), extra.begin(), extra.end());
    }
    // The data must come in the order of the records and their channels, as a reader finds each
    // one by adding up the lengths before it.
    for (const auto &channels : data)
        for (const Bytes &c : channels) out.insert(out.end(), c.begin(), c.end());
    return out;
}

}  // namespace

TestLayer rampLayer(const std::string &name, int32_t top, int32_t left, int32_t bottom, int32_t right, int16_t depth,
                    const std::vector<uint16_t> &startRgba, uint16_t step) {
    TestLayer l;
    l.top = top, l.left = left, l.bottom = bottom, l.right = right;
    l.name = name;
    const int64_t pixels = int64_t{right - left} * (bottom - top);
    // Channel -1 is transparency and comes first, but takes the fourth start value, so startRgba
    // needs four entries.
    for (int c = -1; c < 3; ++c) {
        Bytes samples;
        for (int64_t i = 0; i < pixels; ++i) {
            // The ramp wraps at 16 bits, and depth 8 keeps just the low byte: a start of 250 with
            // step 10 goes on with 4. Depths 8 and 16 are served.
            const auto v = static_cast<uint16_t>(startRgba[static_cast<size_t>(c < 0 ? 3 : c)] + step * i);
            if (depth == 16) samples.push_back(static_cast<uint8_t>(v >> 8));
            samples.push_back(static_cast<uint8_t>(v));
        }
        l.channels.push_back({static_cast<int16_t>(c), samples});
    }
    return l;
}

TestLayer sectionRecord(const std::string &name, int type, const char *blend) {
    TestLayer l;
    l.name = name;
    l.sectionType = type;
    // Five bytes are the four characters and their terminating 0.
    std::memcpy(l.sectionBlend, blend, 5);
    // The record still lists four channels, with no samples in them.
    for (int c = -1; c < 3; ++c) l.channels.push_back({static_cast<int16_t>(c), {}});
    return l;
}

std::string writtenForTest(const Bytes &bytes, const std::string &name) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name keeps files of the same name from different tests apart. Outside a running
    // test there is no such name, and the prefix stays empty.
    std::string prefix = test != nullptr ? std::string(test->name()) + "_" : "";
    for (char &c : prefix)
        if (c == '/') c = '_';  // a parameterised test's name holds its parameter's index after a slash
    const std::string path = oracle::scratchPath(prefix + name);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

Bytes layerSection(const std::vector<TestLayer> &layers, int16_t version, int16_t depth, bool inBlock) {
    const bool large = version == 2;
    Bytes body = layerInfoBody(layers, version, depth);
    Bytes out;
    if (inBlock) {
        // In this form the ordinary layer info is empty and the layers sit in a tagged block
        // behind the global mask.
        appendLength(out, 0, large);
        appendBe32(out, 0);  // global mask
        appendText(out, "8BIM", 4);
        appendText(out, depth == 32 ? "Lr32" : "Lr16", 4);
        // The length is taken before the padding that follows, so the padding lies outside it. The
        // plain form below pads first, and its length includes the added byte.
        appendLength(out, body.size(), large);
        out.insert(out.end(), body.begin(), body.end());
        while (out.size() % 4 != 0) out.push_back(0);
        return out;
    }
    if (body.size() % 2 != 0) body.push_back(0);
    appendLength(out, body.size(), large);
    out.insert(out.end(), body.begin(), body.end());
    appendBe32(out, 0);  // global mask
    return out;
}

Bytes layeredDocument(DocHeader header, const std::vector<TestLayer> &layers, uint8_t merged, bool inBlock) {
    header.layers = layerSection(layers, header.version, header.depth, inBlock);
    // The planes built below are raw, so the header must say so whatever the caller had set. The
    // header is a copy, and the caller's own is left as it was.
    header.compression = 0;
    // Counted in bytes, each of them set to merged: at depth 16 a merged value of 80 hex gives
    // samples of 8080.
    const int64_t plane = int64_t{header.width} * header.height * (header.depth / 8);
    std::vector<Bytes> planes(static_cast<size_t>(header.channels), Bytes(static_cast<size_t>(plane), merged));
    return rawDocument(header, planes);
}

Bytes vectorMaskBlock(const std::vector<std::pair<double, double>> &corners) {
    Bytes block;
    appendBe32(block, 3);  // version
    appendBe32(block, 0);  // flags: neither inverted nor disabled
    // Each path record has 26 bytes: a selector of 2 and a body filled up with zeros to 24. Four
    // corners make 7 records, 190 bytes with the version and flags.
    const auto record = [&](uint16_t selector, const Bytes &body) {
        block.push_back(static_cast<uint8_t>(selector >> 8));
        block.push_back(static_cast<uint8_t>(selector));
        Bytes padded = body;
        padded.resize(24, 0);
        block.insert(block.end(), padded.begin(), padded.end());
    };
    record(6, {});  // the path's fill rule
    record(8, {});  // the initial fill: none
    // The subpath's length record: its knots, and operation 1 (add).
    record(0, {0, static_cast<uint8_t>(corners.size()), 0, 1});
    // Corners are given as x, y in fractions of the document's size; 0.5 becomes 00800000 hex.
    // With both control points on the anchor, the edges are straight.
    for (const auto &[x, y] : corners) {
        Bytes knot;
        // Fixed point, 8.24: each point's control points on the anchor, y first.
        for (int point = 0; point < 3; ++point)
            for (const double v : {y, x}) appendBe32(knot, static_cast<uint32_t>(static_cast<int32_t>(v * 16777216.0)));
        record(1, knot);
    }
    return block;
}

}  // namespace tk
