/*
 * Resolves a choice of CMYK conversion to the bytes of a usable profile, or to empty bytes that
 * leave the caller with the formula. The file is read under a size limit, cut to the length its
 * header gives and tried as a CMYK source before its description is taken. Each failure ends in an
 * empty result, and only a profile the user named also gets a problem in words.
 */
#include "host/colour/press_profile.h"

#include <cerrno>
#include <cstring>

#include "host/colour/colour_to_srgb.h"
#include "host/colour/icc_profile.h"
#include "host/colour/srgb_writer.h"
#include "host/system/output_file.h"
#include "host/system/positioned_file.h"

#ifndef PSD_CMYK_PRESS_PROFILE
#define PSD_CMYK_PRESS_PROFILE "/usr/share/color/icc/ghostscript/default_cmyk.icc"
#endif

namespace psdhost {

namespace {

// Larger than any press profile (the SWOP one is 187 KB): a file past it
// is no profile, and is not read into memory.
constexpr long kMostProfileBytes = 16L << 20;

// The file's bytes, or why they cannot be had.
bool readProfileFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &why) {
    why = readableFileProblem(path);
    if (!why.empty()) return false;
    PositionedFile file(path);
    if (!file.opened()) {
        why = std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t block[65536];
    // A block that comes back short is taken as the end, so a file of exactly 65536 bytes needs a
    // second read, which gets 0. The limit is checked before each insert, and bytes never grows
    // past it.
    for (;;) {
        const size_t got = file.readAt(static_cast<int64_t>(bytes.size()), block, sizeof block);
        if (bytes.size() + got > static_cast<size_t>(kMostProfileBytes)) {
            why = "larger than any colour profile";
            return false;
        }
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof block) return true;
    }
}

}  // namespace

const char *defaultPressProfilePath() { return PSD_CMYK_PRESS_PROFILE; }

PressProfile pressProfileOf(const CmykChoice &choice, int bitDepth) {
    PressProfile out;
    if (choice.press == CmykChoice::Press::Formula) return out;
    const bool named = choice.press == CmykChoice::Press::Named;
    const std::string path = named ? choice.path : defaultPressProfilePath();
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readProfileFile(path, bytes, why)) {
        if (named) out.problem = "cannot read the CMYK profile " + path + ": " + why;
        return out;
    }
    // Trimmed before the check, so that the bytes tried are the very bytes returned.
    bytes = withoutTrailingBytes(std::move(bytes));
    if (!cmykProfileUsable(bytes, bitDepth)) {
        if (named)
            out.problem = "cannot use " + path + " as a CMYK profile: " +
                          (colourConversionAvailable() ? "LittleCMS cannot convert CMYK through it"
                                                       : "this build has no colour management");
        return out;
    }
    // The description is read first, since the move below gives the bytes away.
    out.name = iccFactsOf(bytes).description;
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace psdhost
