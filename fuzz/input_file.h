// psdtool's readers open files by name, so a fuzz input is written to a
// file of this process's own first.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

inline const std::string &inputPath() {
    static const std::string path = "/tmp/psdflt-fuzz-input-" + std::to_string(getpid());
    return path;
}

inline bool writeInput(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(inputPath().c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// psdtool refuses pictures with no pixels, and beyond its pixel limit,
// before reading a row; the targets keep to small ones, so that a run stays
// short (a picture 0 pixels wide has no pixels however many rows it claims).
constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

}  // namespace fuzz
