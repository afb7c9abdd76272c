// Text as a JSON string. File names are bytes, not always UTF-8: a byte
// that is not part of a valid UTF-8 sequence becomes the escape of a lone
// surrogate, \udc80 to \udcff for bytes 0x80 to 0xff, as Python's
// surrogateescape reads such names, so that every line stays JSON and the
// name's bytes can be had back.
#pragma once

#include <string>

namespace psdtool {

std::string jsonString(const std::string &text);

}  // namespace psdtool
