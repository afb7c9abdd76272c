// How a psdtool user lifts the limit that refused an image: the library
// says which limit, psdtool names its own option.
#pragma once

#include <string>

#include "host/document/document_limits.h"

namespace psdtool {

inline std::string limitAdvice(psdhost::LimitHit hit) {
    switch (hit) {
    case psdhost::LimitHit::Side: return " (--allow-oversize reads or writes it anyway)";
    case psdhost::LimitHit::Pixels: return " (--max-pixels N raises it, 0 lifts it)";
    default: return "";
    }
}

}  // namespace psdtool
