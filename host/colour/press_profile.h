// The press profile CMYK documents are converted through where they carry
// no profile of their own that LittleCMS can use: one the user names, or
// by default the SWOP profile of Debian's libgs-common, found where it is
// installed (never copied into the project), or none, and then the
// formula (1 - c)(1 - k).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdhost {

struct CmykChoice {
    enum class Press { Default, Named, Formula };
    Press press = Press::Default;
    std::string path;  // the file, for Named
};

struct PressProfile {
    std::vector<uint8_t> bytes;  // empty: the formula
    std::string name;            // its description
    std::string problem;         // a named profile that cannot be used, in words; empty otherwise
};

// Where the default press profile is looked for.
const char *defaultPressProfilePath();

// The profile the choice names, read and checked as a CMYK profile
// LittleCMS converts samples of bitDepth through. A default that is not
// installed (or this build has no colour management) is the formula, and
// no problem; a named file that cannot be used is a problem.
PressProfile pressProfileOf(const CmykChoice &choice, int bitDepth);

}  // namespace psdhost
