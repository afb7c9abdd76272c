// Rows of the colour modes that have no RGB of their own, converted to
// sRGB a row at a time: Lab (D50, as the format's Lab is) to 8 bits with
// LittleCMS's built-in profiles, and CMYK to its own depth (16-bit RGB
// high byte first) through the document's embedded or a press profile. Samples come side by side, 8 or 16 bits, high byte first, as
// documents store them; CMYK inverted (the largest value no ink).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace psdhost {

class ColourToSrgb {
public:
    // None where this build has no colour management.
    static std::unique_ptr<ColourToSrgb> fromLab(int bitDepth);
    // None, too, for a profile LittleCMS cannot use for CMYK.
    static std::unique_ptr<ColourToSrgb> fromCmyk(const std::vector<uint8_t> &profile, int bitDepth);
    ~ColourToSrgb();
    // rgb: width pixels of RGB, of 16-bit samples where a CMYK conversion
    // is of 16-bit inks, else 8-bit.
    void convert(const uint8_t *samples, uint8_t *rgb, size_t width) const;

    struct Impl;  // the transform, opaque

private:
    explicit ColourToSrgb(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// True when LittleCMS opens the profile as a CMYK one and builds the
// conversion of samples of that depth through it: what a description says
// converts through it, a load does.
bool cmykProfileUsable(const std::vector<uint8_t> &profile, int bitDepth);

}  // namespace psdhost
