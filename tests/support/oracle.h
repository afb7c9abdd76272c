// Independent readers and writers of Photoshop documents (ImageMagick,
// Pillow, psd-tools), run as separate programs, for tests that compare the
// module with them. A test whose tool is missing skips.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/psd_builder.h"

namespace tk::oracle {

bool haveImageMagick();
bool havePillow();
bool havePsdTools();

// A folder of this test process's own, removed at exit.
const std::string &scratchDir();
std::string scratchPath(const std::string &name);

// Runs a shell command; its standard output goes to out when given.
int run(const std::string &command, Bytes *out = nullptr);
std::string quote(const std::string &text);

Bytes readFile(const std::string &path);
void writeFile(const std::string &path, const Bytes &bytes);

struct Decoded {
    int width = 0;
    int height = 0;
    std::string mode;  // the reader's name for the pixel kind
    Bytes pixels;      // rows top first, samples interleaved
    Bytes palette;     // red, green, blue triples, for palette images
};

// Pillow or psd-tools through tests/oracle/decode.py; nothing when the reader
// refuses the file.
std::optional<Decoded> decodeWith(const std::string &reader, const std::string &path);
// ImageMagick's merged image as 8-bit samples of the given map ("gray",
// "rgb", "rgba"); nothing when it refuses the file.
std::optional<Decoded> decodeWithImageMagick(const std::string &path, const std::string &map);

// Netpbm files, for handing images to ImageMagick.
Bytes pnm(int width, int height, int channels, int maxValue, const Bytes &samples);

}  // namespace tk::oracle
