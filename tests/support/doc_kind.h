// The kinds of document the module reads, as the tests name them.
#pragma once

#include <cstdint>

namespace tk {

enum class Kind { Bitmap, Grey, Grey16, Indexed, Rgb, Rgba };

// The bits per pixel fltInfo reports for a document of the kind.
inline int32_t bitsPerPixelOf(Kind k) {
    switch (k) {
    case Kind::Bitmap: return 1;
    case Kind::Grey:
    case Kind::Indexed: return 8;
    case Kind::Grey16: return 16;
    case Kind::Rgb: return 24;
    case Kind::Rgba: return 32;
    }
    return 0;
}

}  // namespace tk
