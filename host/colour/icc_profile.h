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
    // A grey profile's tone curve ('kTRC') as the power it gives at
    // mid-grey, log Y(1/2) / log(1/2); 0 where there is none to read.
    float greyGamma = 0;
};

IccFacts iccFactsOf(const std::vector<uint8_t> &profile);

// The standard sRGB profile (not a linear or other variant), which a PNG
// marks with its sRGB chunk rather than a copy of the profile. Known by
// what it does to colours where the build has LittleCMS (a profile named
// sRGB is not taken on its name), by its name otherwise. For a profile
// that profileUnfitFor has found fit for RGB.
bool isStandardSrgb(const std::vector<uint8_t> &profile, const IccFacts &facts);

// A profile as long as its header says, where bytes follow it (a
// resource's padding, or anything).
std::vector<uint8_t> withoutTrailingBytes(std::vector<uint8_t> profile);

// Why a profile may not travel with a picture of grey or of RGB samples
// (an RGB palette counts as RGB): it cannot be read (LittleCMS, where the
// build has it, must open it and build a conversion from it to sRGB), it
// is of a class that describes no picture's colours (device link,
// abstract, named colours), or it is for other colours. Empty where it may.
std::string profileUnfitFor(const std::vector<uint8_t> &profile, bool grey);

}  // namespace psdhost
