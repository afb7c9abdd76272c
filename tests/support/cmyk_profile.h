// A CMYK output profile made with LittleCMS, for documents that carry one:
// a press of dot gain and impure inks, so that converting through it
// differs visibly from the naive (1 - c)(1 - k). No CMYK profile ships
// with the system's packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tk {

extern const char *const kCmykProfileName;

// The profile's bytes (ICC version 4, CMYK to Lab and back); empty where
// LittleCMS fails.
std::vector<uint8_t> makeCmykProfile();

}  // namespace tk
