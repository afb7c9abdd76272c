// Builds layer sections for tests, byte by byte and independently of the
// library's reader: records, extra data, masks, names, group dividers, and
// channels in each compression of the format, from samples the test gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <utility>

#include "tests/support/psd_builder.h"

namespace tk {

enum class ChannelCompression : uint16_t { Raw = 0, PackBits = 1, Zip = 2, ZipPredicted = 3 };

struct TestChannel {
    int16_t id = 0;  // 0.. colours, -1 transparency, -2 user mask
    Bytes samples;   // its rows, top first, big-endian samples of the document's depth
};

struct TestLayer {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::string name;          // Mac Roman bytes of the record
    std::string unicodeName;   // UTF-8; written as a 'luni' block where not empty
    char blendMode[5] = "norm";
    uint8_t opacity = 255;
    uint8_t fillOpacity = 255;  // written as an 'iOpa' block where not 255
    bool clipping = false;
    uint8_t flags = 0;         // bit 1: hidden
    int sectionType = 0;       // an 'lsct' block where not 0: 1 open folder, 3 bounding divider
    char sectionBlend[5] = "pass";
    bool mask = false;         // a user mask of maskBounds, its channel -2 among channels
    int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
    uint8_t maskDefault = 0;
    uint8_t maskFlags = 0;     // bit 1 disabled, bit 3 rendered from other data, bit 4 parameters follow
    bool realMask = false;     // a real user mask of these bounds after the user mask's flags, its channel -3
    int32_t realTop = 0, realLeft = 0, realBottom = 0, realRight = 0;
    uint8_t realDefault = 0;
    Bytes maskParameters;      // after the masks: the byte of which parameters, then theirs
    std::vector<TestChannel> channels;
    ChannelCompression compression = ChannelCompression::PackBits;
    std::vector<std::string> extraKeys;  // empty blocks of these keys ('TySh', 'SoCo', ...)
    std::vector<std::pair<std::string, Bytes>> extraBlocks;  // blocks of these keys and contents ('vmsk', ...)
};

// An RGB layer of these bounds whose channel c holds start[c] + step x i
// at its sample i (transparency's start last), cut to the depth's samples:
// with a step, each pixel its own value, so that a crop or order error
// shows.
TestLayer rampLayer(const std::string &name, int32_t top, int32_t left, int32_t bottom, int32_t right, int16_t depth,
                    const std::vector<uint16_t> &startRgba, uint16_t step = 0);

// A vector mask's block ('vmsk'): one closed subpath through the corners,
// given as (x, y) fractions of the canvas's width and height.
Bytes vectorMaskBlock(const std::vector<std::pair<double, double>> &corners);

// A group's folder record (type 1 open, 2 closed) or the bounding divider
// (type 3) that ends it, below its layers.
TestLayer sectionRecord(const std::string &name, int type, const char *blend = "pass");

// The bytes in a file of the test's own in the process's scratch folder,
// which goes when the process ends; the name carries the test's, so that a
// kept folder (PSD_TEST_KEEP_SCRATCH) shows which test wrote what.
std::string writtenForTest(const Bytes &bytes, const std::string &name);

// The layer section's bytes (without its own length), for DocHeader::layers:
// records bottom first. inBlock: the records in an 'Lr16' block after an
// empty layer info, as 16-bit documents keep them.
Bytes layerSection(const std::vector<TestLayer> &layers, int16_t version, int16_t depth, bool inBlock = false);

// A layered document: its merged image a plain raw one of the channels'
// value `merged`.
Bytes layeredDocument(DocHeader header, const std::vector<TestLayer> &layers, uint8_t merged = 0x80,
                      bool inBlock = false);

}  // namespace tk
