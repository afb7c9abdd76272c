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
    NoMemory = 12,       // out of memory
};

// Each code's name in the C interface and its meaning in a few words, in
// one table: the names psdtool prints, the texts psdhost_status_text gives.
struct RefusalText {
    Refusal code;
    const char *name;
    const char *meaning;
};

inline constexpr RefusalText kRefusalTexts[] = {
    {Refusal::None, "PSDHOST_OK", "done"},
    {Refusal::CannotOpen, "PSDHOST_CANNOT_OPEN", "the file cannot be opened"},
    {Refusal::NotADocument, "PSDHOST_NOT_A_DOCUMENT", "not a Photoshop document of a version this library reads"},
    {Refusal::LargeDocument, "PSDHOST_LARGE_DOCUMENT", "a large document (version 2, .psb)"},
    {Refusal::ColourMode, "PSDHOST_COLOUR_MODE", "a colour mode the filter does not read"},
    {Refusal::Unsupported, "PSDHOST_UNSUPPORTED", "a depth or channel layout the filter does not deliver"},
    {Refusal::Limit, "PSDHOST_LIMIT", "beyond the pixel or side limits"},
    {Refusal::Damaged, "PSDHOST_DAMAGED", "the document is damaged or cut short"},
    {Refusal::WriteFailed, "PSDHOST_WRITE_FAILED", "the output could not be written whole"},
    {Refusal::Stopped, "PSDHOST_STOPPED", "stopped by the caller"},
    {Refusal::BadArgument, "PSDHOST_BAD_ARGUMENT", "an argument that makes no sense"},
    {Refusal::NoFilter, "PSDHOST_NO_FILTER", "the filter or its kernel library cannot be loaded"},
    {Refusal::NoMemory, "PSDHOST_NO_MEMORY", "out of memory"},
};

// The code's entry; null for a number no code has.
inline const RefusalText *refusalText(int32_t code) {
    for (const RefusalText &t : kRefusalTexts)
        if (static_cast<int32_t>(t.code) == code) return &t;
    return nullptr;
}

// The code's name in the C interface: "PSDHOST_LIMIT" and the like.
inline const char *refusalName(Refusal r) {
    const RefusalText *t = refusalText(static_cast<int32_t>(r));
    return t != nullptr ? t->name : "PSDHOST_NO_FILTER";
}

}  // namespace psdhost
