// Writes the CMYK profile the tests make, and LittleCMS's sRGB, as
// DIR/cmyk.icc and DIR/srgb.icc: for ImageMagick to make CMYK documents
// that carry a profile (sRGB to CMYK), where no CMYK profile is installed.
#include <lcms2.h>

#include <cstdio>
#include <string>

#include "tests/support/cmyk_profile.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_profiles DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> cmyk = tk::makeCmykProfile();
    FILE *f = std::fopen((dir + "/cmyk.icc").c_str(), "wb");
    const bool wrote = f != nullptr && !cmyk.empty() && std::fwrite(cmyk.data(), 1, cmyk.size(), f) == cmyk.size();
    if (f != nullptr && std::fclose(f) != 0) return 1;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const bool saved = srgb != nullptr && cmsSaveProfileToFile(srgb, (dir + "/srgb.icc").c_str());
    if (srgb != nullptr) cmsCloseProfile(srgb);
    return wrote && saved ? 0 : 1;
}
