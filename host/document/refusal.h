// Why a document or picture is not converted: a stable code beside the one
// line that says it. The numbers are part of the C interface.
#pragma once

#include <cstdint>

namespace psdhost {

enum class Refusal : int32_t {
    None = 0,
    CannotOpen = 1,      // missing, a folder, a device, unreadable
    NotADocument = 2,    // no "8BPS", or a version this reader does not know
    LargeDocument = 3,   // kept for its number: large documents (.psb) are read
    ColourMode = 4,      // CMYK of fewer than four channels, or Lab without colour management
    Unsupported = 5,     // a depth or channel layout the filter does not deliver
    Limit = 6,           // beyond the pixel or side limits
    Damaged = 7,         // cut short, or its header contradicts the file
    WriteFailed = 8,     // the output could not be written
    Stopped = 9,         // the caller stopped the rows
    BadArgument = 10,    // the caller's request makes no sense
    NoFilter = 11,       // the filter or kernel library cannot be loaded
};

// The code's name in the C interface: "PSDHOST_LIMIT" and the like.
inline const char *refusalName(Refusal r) {
    switch (r) {
    case Refusal::None: return "PSDHOST_OK";
    case Refusal::CannotOpen: return "PSDHOST_CANNOT_OPEN";
    case Refusal::NotADocument: return "PSDHOST_NOT_A_DOCUMENT";
    case Refusal::LargeDocument: return "PSDHOST_LARGE_DOCUMENT";
    case Refusal::ColourMode: return "PSDHOST_COLOUR_MODE";
    case Refusal::Unsupported: return "PSDHOST_UNSUPPORTED";
    case Refusal::Limit: return "PSDHOST_LIMIT";
    case Refusal::Damaged: return "PSDHOST_DAMAGED";
    case Refusal::WriteFailed: return "PSDHOST_WRITE_FAILED";
    case Refusal::Stopped: return "PSDHOST_STOPPED";
    case Refusal::BadArgument: return "PSDHOST_BAD_ARGUMENT";
    default: return "PSDHOST_NO_FILTER";
    }
}

}  // namespace psdhost
