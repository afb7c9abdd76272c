#include "host/colour/icc_profile.h"

#include <cmath>
#include <cstring>

#if defined(PSD_HAVE_LCMS2)
#include <lcms2.h>
#endif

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
    // In 64 bits, so that a tag's place and size cannot wrap on 32-bit builds:
    // every byte read below lies within [at, at + size).
    if (size < 12 || uint64_t{at} + size > p.size()) return "";
    if (std::memcmp(&p[at], "desc", 4) == 0) {
        const uint32_t count = psd::readBe32(&p[at + 8]);
        return textAt(p, at + 12, std::min<size_t>(count, size - 12));
    }
    if (std::memcmp(&p[at], "mluc", 4) != 0 || size < 28) return "";
    const uint32_t records = psd::readBe32(&p[at + 8]);
    if (records == 0) return "";
    const uint32_t length = psd::readBe32(&p[at + 20]), offset = psd::readBe32(&p[at + 24]);
    if (uint64_t{offset} + length > size) return "";
    std::string out;
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const uint16_t unit = psd::readBe16(&p[at + offset + i]);
        if (unit == 0) break;
        out += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    }
    return out;
}

double s15Fixed16At(const std::vector<uint8_t> &p, size_t at) {
    return static_cast<int32_t>(psd::readBe32(&p[at])) / 65536.0;
}

// Y at X = 1/2 of a 'curv' (the identity, a power, or a table read between
// its entries) or a 'para' (the five functions of ICC's parametric curves);
// -1 where the tag does not fit its bytes or is of another type.
double midGreyOf(const std::vector<uint8_t> &p, size_t at, size_t size) {
    if (size < 12 || uint64_t{at} + size > p.size()) return -1;  // as in descriptionAt
    if (std::memcmp(&p[at], "curv", 4) == 0) {
        const uint32_t count = psd::readBe32(&p[at + 8]);
        if (count == 0) return 0.5;
        if (uint64_t{count} * 2 > size - 12) return -1;
        if (count == 1) return std::pow(0.5, psd::readBe16(&p[at + 12]) / 256.0);
        const double x = 0.5 * (count - 1);
        const uint32_t i = static_cast<uint32_t>(x);  // below count - 1: count is 2 or more
        const double y0 = psd::readBe16(&p[at + 12 + size_t{i} * 2]), y1 = psd::readBe16(&p[at + 14 + size_t{i} * 2]);
        return (y0 + (y1 - y0) * (x - i)) / 65535.0;
    }
    if (std::memcmp(&p[at], "para", 4) != 0) return -1;
    static const int kParameters[] = {1, 3, 4, 5, 7};
    const uint16_t function = psd::readBe16(&p[at + 8]);
    if (function > 4 || size < 12 + size_t{4} * kParameters[function]) return -1;
    double g[7] = {0, 1, 0, 0, 0, 0, 0};  // g, a, b, c, d, e, f
    for (int k = 0; k < kParameters[function]; ++k) g[k] = s15Fixed16At(p, at + 12 + size_t{4} * k);
    const double x = 0.5, base = g[1] * x + g[2];
    const double power = base > 0 ? std::pow(base, g[0]) : 0;
    switch (function) {
    case 0: return std::pow(x, g[0]);
    case 1: return power;
    case 2: return power + g[3];
    case 3: return x >= g[4] ? power : g[3] * x;
    default: return x >= g[4] ? power + g[5] : g[3] * x + g[6];
    }
}

float gammaOfMidGrey(double y) {
    return y > 0 && y < 1 ? static_cast<float>(std::log(y) / std::log(0.5)) : 0.0f;
}

}  // namespace

IccFacts iccFactsOf(const std::vector<uint8_t> &p) {
    IccFacts f;
    if (p.size() < kHeaderBytes + 4 || std::memcmp(&p[36], "acsp", 4) != 0) return f;
    std::string space = textAt(p, 16, 4);
    while (!space.empty() && space.back() == ' ') space.pop_back();
    f.space = space;
    const uint32_t tags = psd::readBe32(&p[kHeaderBytes]);
    if (tags > kMostTags || kHeaderBytes + 4 + uint64_t{tags} * 12 > p.size()) return f;
    f.valid = true;
    for (uint32_t i = 0; i < tags; ++i) {
        const size_t entry = kHeaderBytes + 4 + size_t{i} * 12;
        const uint32_t at = psd::readBe32(&p[entry + 4]), size = psd::readBe32(&p[entry + 8]);
        if (std::memcmp(&p[entry], "desc", 4) == 0 && f.description.empty()) f.description = descriptionAt(p, at, size);
        if (std::memcmp(&p[entry], "kTRC", 4) == 0 && f.space == "GRAY") f.greyGamma = gammaOfMidGrey(midGreyOf(p, at, size));
    }
    return f;
}

namespace {

// The classes whose profiles describe a picture's own colours.
bool describesPictures(const std::vector<uint8_t> &p) {
    for (const char *kind : {"scnr", "mntr", "prtr", "spac"})
        if (std::memcmp(&p[12], kind, 4) == 0) return true;
    return false;
}

}  // namespace

#if defined(PSD_HAVE_LCMS2)

namespace {

cmsHPROFILE opened(const std::vector<uint8_t> &p) {
    return cmsOpenProfileFromMem(p.data(), static_cast<cmsUInt32Number>(p.size()));
}

constexpr int kLevels = 9;
constexpr int kGrid = kLevels * kLevels * kLevels;

// A conversion from the profile's colours to Lab (D50), built without
// LittleCMS's precomputed tables, so that it is the profile's own
// arithmetic; building one reads every tag a conversion from it needs.
// Lab, unlike sRGB, costs no inverted curves to build.
cmsHTRANSFORM toLab(cmsHPROFILE in, bool grey) {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    if (lab == nullptr) return nullptr;
    cmsHTRANSFORM t = cmsCreateTransform(in, grey ? TYPE_GRAY_8 : TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(lab);
    return t;
}

// A grid of 9 levels a channel in Lab, through the profile.
bool gridInLab(cmsHPROFILE in, cmsCIELab (&out)[kGrid]) {
    cmsHTRANSFORM t = toLab(in, false);
    if (t == nullptr) return false;
    uint8_t grid[kGrid * 3];
    size_t n = 0;
    for (int r = 0; r < kLevels; ++r)
        for (int g = 0; g < kLevels; ++g)
            for (int b = 0; b < kLevels; ++b)
                for (int c : {r, g, b}) grid[n++] = static_cast<uint8_t>(c * 255 / (kLevels - 1));
    cmsDoTransform(t, grid, out, kGrid);
    cmsDeleteTransform(t);
    return true;
}

// The standard sRGB's grid, worked out once.
const cmsCIELab *srgbGrid() {
    static const struct Grid {
        cmsCIELab lab[kGrid];
        bool made = false;
        Grid() {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            made = srgb != nullptr && gridInLab(srgb, lab);
            if (srgb != nullptr) cmsCloseProfile(srgb);
        }
    } grid;
    return grid.made ? grid.lab : nullptr;
}

}  // namespace

// Every colour of the grid lands within a colour difference (CIE 1976) of
// 1.5 of where the standard sRGB puts it: less than a level of 8-bit sRGB
// anywhere, and far below any other RGB space's.
bool isStandardSrgb(const std::vector<uint8_t> &profile, const IccFacts &facts) {
    const cmsCIELab *srgb = srgbGrid();
    if (srgb == nullptr || !facts.valid || facts.space != "RGB") return false;
    cmsHPROFILE in = opened(profile);
    cmsCIELab lab[kGrid];
    const bool converted = in != nullptr && gridInLab(in, lab);
    if (in != nullptr) cmsCloseProfile(in);
    if (!converted) return false;
    for (int i = 0; i < kGrid; ++i)
        if (cmsDeltaE(&lab[i], &srgb[i]) > 1.5) return false;
    return true;
}

#else

bool isStandardSrgb(const std::vector<uint8_t> &, const IccFacts &f) {
    return f.valid && f.space == "RGB" && f.description.rfind("sRGB IEC61966-2.1", 0) == 0 &&
           f.description.find("Linear") == std::string::npos;
}

#endif

std::vector<uint8_t> withoutTrailingBytes(std::vector<uint8_t> profile) {
    if (profile.size() >= 4 && psd::readBe32(profile.data()) < profile.size())
        profile.resize(psd::readBe32(profile.data()));
    return profile;
}

std::string profileUnfitFor(const std::vector<uint8_t> &profile, bool grey) {
    const IccFacts f = iccFactsOf(profile);
    // The size the header gives is the bytes there are: readers of iCCP
    // take that many, so a profile cut short, or followed by other bytes,
    // is not copied as if it were whole.
    if (!f.valid || psd::readBe32(profile.data()) != profile.size()) return "cannot be read";
    if (!describesPictures(profile)) return "is of a class that describes no picture's colours";
    const char *wanted = grey ? "GRAY" : "RGB";
    if (f.space != wanted) return "is for " + f.space + " colours, not the picture's " + (grey ? "grey" : "RGB");
#if defined(PSD_HAVE_LCMS2)
    cmsHPROFILE in = opened(profile);
    cmsHTRANSFORM t = in != nullptr ? toLab(in, grey) : nullptr;
    if (t != nullptr) cmsDeleteTransform(t);
    if (in != nullptr) cmsCloseProfile(in);
    if (t == nullptr) return "cannot be read by LittleCMS";
#endif
    return "";
}

}  // namespace psdhost
