// What a document's embedded ICC profile says of itself, read bounded and
// safe on hostile bytes: its colour space and its description (the name
// applications show), and whether it is the standard sRGB profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdhost {

struct IccFacts {
    bool valid = false;      // a header and a tag table that fit the bytes
    std::string space;       // "RGB", "GRAY", "CMYK", "Lab", ... as the header says
    std::string description; // the 'desc' tag's text; empty when there is none
};

IccFacts iccFactsOf(const std::vector<uint8_t> &profile);

// The standard sRGB profile (not a linear or other variant), which a PNG
// marks with its sRGB chunk rather than a copy of the profile.
bool isStandardSrgb(const IccFacts &facts);

}  // namespace psdhost
