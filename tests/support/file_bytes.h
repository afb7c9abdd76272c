// A whole file's bytes, read with the C library alone, for tests of the
// kernel library that must not read through it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tk {

inline std::vector<uint8_t> fileBytes(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
}

}  // namespace tk
