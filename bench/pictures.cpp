/*
 * Makes repeatable synthetic pictures in memory and writes them to disk as benchmark inputs.
 * makePicture fills an interleaved buffer row by row, and the two writers turn that buffer into a
 * Netpbm file or a planar document under kDir. A file already there is reused by name alone, so
 * each different picture needs its own name, and the folder must exist before a writer runs. The
 * remaining functions measure files and probe for the converter.
 */
#include "bench/pictures.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>

namespace psdbench {

const std::string kDir = "/tmp/psdflt-bench";

// The cast keeps the low eight bits, so a sum past 255 wraps to dark: 260 becomes 4. Each pixel
// takes one draw from rng, so the order of calls shapes the noise.
Bytes photoRow(int width, int y, int channel, std::mt19937 &rng) {
    Bytes row(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        row[static_cast<size_t>(x)] = static_cast<uint8_t>((x * 255 / width + y / 16 + channel * 40) + rng() % 5);
    return row;
}

Bytes graphicRow(int width, int y, int channel) {
    Bytes row(static_cast<size_t>(width));
    // The mask drops the low four bits: in row 0 of channel 0, columns 0 to 96 give 0 and columns
    // 97 to 193 give 37 & 0xF0 = 32.
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(((x / 97) * 37 + (y / 64) * 11 + channel * 50) & 0xF0);
    return row;
}

Picture makePicture(int width, int height, int channels, bool photo) {
    Picture p{width, height, channels, photo, {}};
    p.interleaved.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels));
    // The fixed seed gives the same picture every run, matching files kept from earlier ones.
    std::mt19937 rng(42);
    for (int y = 0; y < height; ++y)
        for (int c = 0; c < channels; ++c) {
            const Bytes row = photo ? photoRow(width, y, c, rng) : graphicRow(width, y, c);
            for (int x = 0; x < width; ++x)
                p.interleaved[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = row[static_cast<size_t>(x)];
        }
    return p;
}

bool fileExists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

int64_t fileSize(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Without what comes before the merged image: ImageMagick writes the
// picture again as a layer ahead of it.
int64_t mergedImageBytes(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    auto be32 = [&](long at) {
        uint8_t b[4] = {0, 0, 0, 0};
        std::fseek(f, at, SEEK_SET);
        if (std::fread(b, 1, 4, f) != 4) return int64_t{-1};
        return int64_t{b[0]} << 24 | int64_t{b[1]} << 16 | int64_t{b[2]} << 8 | int64_t{b[3]};
    };
    // Skips the 26-byte header, then three sections, each a four-byte length and its data. With
    // all three empty the image data starts at 26 + 3 * 4 = 38. A failed length read makes the
    // offset -1, which ends the loop.
    int64_t at = 26;
    for (int section = 0; section < 3 && at >= 0; ++section) {
        const int64_t length = be32(static_cast<long>(at));
        at = length < 0 ? -1 : at + 4 + length;
    }
    std::fclose(f);
    return at < 0 ? -1 : fileSize(path) - at;
}

bool haveImageMagick() { return std::system("/usr/bin/convert -version >/dev/null 2>&1") == 0; }

std::string writePpm(const Picture &p, const std::string &name) {
    const std::string path = kDir + "/" + name + (p.channels == 1 ? ".pgm" : ".ppm");
    if (fileExists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    out << (p.channels == 1 ? "P5\n" : "P6\n") << p.width << " " << p.height << "\n255\n";
    out.write(reinterpret_cast<const char *>(p.interleaved.data()), static_cast<std::streamsize>(p.interleaved.size()));
    return path;
}

namespace {

void appendBe(Bytes &out, uint32_t v, int bytes) {
    // Highest byte first: the value 3 in two bytes is 0, 3.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Needs a three-channel picture, as samples are picked at i * 3 + c.
std::string writeLinearLightDocument(const Picture &p, const std::string &name) {
    const std::string path = kDir + "/" + name + ".psd";
    if (fileExists(path)) return path;
    Bytes head{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    appendBe(head, 3, 2), appendBe(head, static_cast<uint32_t>(p.height), 4), appendBe(head, static_cast<uint32_t>(p.width), 4);
    appendBe(head, 32, 2), appendBe(head, 3, 2);      // depth, RGB
    appendBe(head, 0, 4), appendBe(head, 0, 4), appendBe(head, 0, 4), appendBe(head, 0, 2);  // no sections, raw
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(head.data()), static_cast<std::streamsize>(head.size()));
    const size_t pixels = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
    Bytes plane;
    // The document stores whole channels one after another, so the interleaved samples are
    // gathered per channel.
    for (int c = 0; c < 3; ++c) {
        plane.clear();
        for (size_t i = 0; i < pixels; ++i) {
            const double e = p.interleaved[i * 3 + static_cast<size_t>(c)] / 255.0;
            const auto light = static_cast<float>(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
            uint32_t bits;
            // Copies the float's bit pattern, so that it can go out big-endian: 1.0 becomes 3F 80
            // 00 00.
            std::memcpy(&bits, &light, 4);
            appendBe(plane, bits, 4);
        }
        out.write(reinterpret_cast<const char *>(plane.data()), static_cast<std::streamsize>(plane.size()));
    }
    return path;
}

}  // namespace psdbench
