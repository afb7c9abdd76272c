/*
 * Reads the colour space and description out of an embedded ICC profile's bytes and decides from
 * them whether it is standard sRGB. iccFactsOf checks the header and the tag table's extent before
 * descriptionAt follows the first 'desc' entry and checks that tag's bounds. isStandardSrgb judges
 * by these texts alone, not by curves or primaries.
 */
#include "host/icc_profile.h"

#include <cstring>

#include "psd/format.h"

namespace psdhost {

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr uint32_t kMostTags = 1000;

// Printable ASCII up to the first zero byte, at most `count` bytes.
std::string textAt(const std::vector<uint8_t> &p, size_t at, size_t count) {
    std::string out;
    for (size_t i = at; i < p.size() && i < at + count && p[i] != 0; ++i)
        out += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
    return out;
}

// A version 2 'desc' (a count and ASCII), or a version 4 'mluc' (its first
// record, UTF-16 big-endian, kept where it is ASCII).
std::string descriptionAt(const std::vector<uint8_t> &p, size_t at, size_t size) {
    if (size < 12 || at + size > p.size()) return "";
    if (std::memcmp(&p[at], "desc", 4) == 0) {
        const uint32_t count = psd::readBe32(&p[at + 8]);
        // The stored count is capped by the tag's size: a count of 50 in a 40-byte tag reads at
        // most 28 bytes.
        return textAt(p, at + 12, std::min<size_t>(count, size - 12));
    }
    if (std::memcmp(&p[at], "mluc", 4) != 0 || size < 28) return "";
    const uint32_t records = psd::readBe32(&p[at + 8]);
    if (records == 0) return "";
    const uint32_t length = psd::readBe32(&p[at + 20]), offset = psd::readBe32(&p[at + 24]);
    // The offset counts from the tag's start; the 64-bit sum keeps two large values from wrapping
    // past this check.
    if (uint64_t{offset} + length > size) return "";
    std::string out;
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const uint16_t unit = psd::readBe16(&p[at + offset + i]);
        if (unit == 0) break;
        out += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    }
    return out;
}

}  // namespace

IccFacts iccFactsOf(const std::vector<uint8_t> &p) {
    IccFacts f;
    if (p.size() < kHeaderBytes + 4 || std::memcmp(&p[36], "acsp", 4) != 0) return f;
    std::string space = textAt(p, 16, 4);
    while (!space.empty() && space.back() == ' ') space.pop_back();
    // Set before the tag table is checked, so it can be filled while valid stays false.
    f.space = space;
    const uint32_t tags = psd::readBe32(&p[kHeaderBytes]);
    // Ten tags need 128 + 4 + 120 = 252 bytes; the loop below relies on this and reads entries
    // unchecked.
    if (tags > kMostTags || kHeaderBytes + 4 + uint64_t{tags} * 12 > p.size()) return f;
    f.valid = true;
    for (uint32_t i = 0; i < tags; ++i) {
        const size_t entry = kHeaderBytes + 4 + size_t{i} * 12;
        if (std::memcmp(&p[entry], "desc", 4) != 0) continue;
        f.description = descriptionAt(p, psd::readBe32(&p[entry + 4]), psd::readBe32(&p[entry + 8]));
        break;
    }
    return f;
}

bool isStandardSrgb(const IccFacts &f) {
    // The description need only start with this name, so a suffix passes unless it contains
    // "Linear".
    return f.valid && f.space == "RGB" && f.description.rfind("sRGB IEC61966-2.1", 0) == 0 &&
           f.description.find("Linear") == std::string::npos;
}

}  // namespace psdhost
