// What a picture keeps of its document beside the samples: the colour
// space its samples are in (the embedded profile, or the standard sRGB) and
// its print size (the resolution). Outputs that can hold them do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdhost {

struct PictureFacts {
    std::vector<uint8_t> iccProfile;  // empty: no profile the samples are known to be in
    std::string profileName;          // its description, as applications show it
    bool srgb = false;                // the profile is the standard sRGB one
    // The profile was found fit for pictures of grey (or of RGB, where
    // false) when the document was described, so a writer of such a
    // picture need not check it again.
    bool checked = false;
    bool checkedGrey = false;
    double ppiX = 0, ppiY = 0;        // 0: no resolution
    int16_t resolutionUnit = 0;       // as the document shows it: 1 inches, 2 centimetres
};

}  // namespace psdhost
