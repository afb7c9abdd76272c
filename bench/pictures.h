// The pictures both benchmarks measure with, and the files made of them,
// kept in one folder across runs.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace psdbench {

using Bytes = std::vector<uint8_t>;

extern const std::string kDir;

// A photograph-like channel row: smooth change plus a little noise, so that
// PackBits sees mostly literals.
Bytes photoRow(int width, int y, int channel, std::mt19937 &rng);
// A graphic-like row: flat areas and a few edges, mostly runs.
Bytes graphicRow(int width, int y, int channel);

struct Picture {
    int width, height, channels;  // channels: 1 grey or indexed, 3 RGB
    bool photo;
    Bytes interleaved;
};

Picture makePicture(int width, int height, int channels, bool photo);

bool fileExists(const std::string &path);
int64_t fileSize(const std::string &path);
// The bytes of a document from its image data section to its end.
int64_t mergedImageBytes(const std::string &path);
bool haveImageMagick();

// The picture as a PGM or PPM in kDir, made once.
std::string writePpm(const Picture &p, const std::string &name);
// The RGB picture as a document of 32-bit linear light, uncompressed (its
// samples decoded from sRGB), in kDir, made once: ImageMagick writes no
// such document.
std::string writeLinearLightDocument(const Picture &p, const std::string &name);

}  // namespace psdbench
