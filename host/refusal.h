// Why a document or picture is not converted: a stable code beside the one
// line that says it. The numbers are part of the C interface.
#pragma once

#include <cstdint>

namespace psdhost {

enum class Refusal : int32_t {
    None = 0,
    CannotOpen = 1,      // missing, a folder, a device, unreadable
    NotADocument = 2,    // no "8BPS", or a version this reader does not know
    LargeDocument = 3,   // version 2 (.psb)
    ColourMode = 4,      // CMYK, Lab, multichannel, duotone
    Unsupported = 5,     // a depth or channel layout the filter does not deliver
    Limit = 6,           // beyond the pixel or side limits
    Damaged = 7,         // cut short, or its header contradicts the file
    WriteFailed = 8,     // the output could not be written
    Stopped = 9,         // the caller stopped the rows
    BadArgument = 10,    // the caller's request makes no sense
    NoFilter = 11,       // the filter or kernel library cannot be loaded
};

}  // namespace psdhost
