// A layer's name in UTF-8, from the Mac Roman bytes of its record or the
// UTF-16 of its Unicode name block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace psdhost {

std::string utf8FromMacRoman(const uint8_t *bytes, size_t count);
// Big-endian UTF-16 units; unpaired surrogates become U+FFFD, and a
// terminating NUL is left out.
std::string utf8FromUtf16Be(const uint8_t *bytes, size_t units);

}  // namespace psdhost
