/*
 * Builds LittleCMS transforms to sRGB and runs rows through them. Each factory picks sample
 * layouts from the bit depth, has transformFrom build the transform, and wraps it in an object, or
 * returns null if any step failed. Callers therefore test the pointer once and can then convert
 * row after row. Without LittleCMS the same interface is kept, but both factories return null.
 */
#include "host/colour/colour_to_srgb.h"

#if defined(PSD_HAVE_LCMS2)
#include <lcms2.h>
#endif

namespace psdhost {

#if defined(PSD_HAVE_LCMS2)

namespace {

// The first byte in memory of a 16-bit 1 is 1 only where the low byte comes first; there the
// layouts need LittleCMS's byte swap.
bool littleEndian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t *>(&one) == 1;
}

// 16-bit samples travel high byte first.
cmsUInt32Number bigEndianSamples(cmsUInt32Number layout) { return littleEndian() ? layout | ENDIAN16_SH(1) : layout; }

// Null for an empty, unreadable or non-CMYK profile, which transformFrom accepts and turns into no
// transform. A handle that is returned belongs to the caller.
cmsHPROFILE cmykProfileOf(const std::vector<uint8_t> &profile) {
    if (profile.empty()) return nullptr;
    cmsHPROFILE p = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (p != nullptr && cmsGetColorSpace(p) != cmsSigCmykData) {
        cmsCloseProfile(p);
        return nullptr;
    }
    return p;
}

}  // namespace

struct ColourToSrgb::Impl {
    cmsHTRANSFORM handle = nullptr;
    ~Impl() {
        if (handle != nullptr) cmsDeleteTransform(handle);
    }
};

namespace {

// Takes the input profile, whatever happens.
std::unique_ptr<ColourToSrgb::Impl> transformFrom(cmsHPROFILE in, cmsUInt32Number layout, cmsUInt32Number outLayout,
                                                  cmsUInt32Number intent, cmsUInt32Number flags) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    auto impl = std::make_unique<ColourToSrgb::Impl>();
    if (in != nullptr && srgb != nullptr) impl->handle = cmsCreateTransform(in, layout, srgb, outLayout, intent, flags);
    // A finished transform no longer needs its profiles, so both are closed here whether or not it
    // was built.
    if (in != nullptr) cmsCloseProfile(in);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    if (impl->handle == nullptr) return nullptr;
    return impl;
}

}  // namespace

std::unique_ptr<ColourToSrgb> ColourToSrgb::fromLab(int bitDepth) {
    const cmsUInt32Number layout = bitDepth == 16 ? bigEndianSamples(TYPE_Lab_16) : TYPE_Lab_8;
    // Without LittleCMS's precomputed table, whose interpolation across the
    // gamut's edge put colours there up to 18 levels off.
    auto impl = transformFrom(cmsCreateLab4Profile(nullptr), layout, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                              cmsFLAGS_NOOPTIMIZE);
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    return impl ? std::unique_ptr<ColourToSrgb>(new ColourToSrgb(std::move(impl))) : nullptr;
}

std::unique_ptr<ColourToSrgb> ColourToSrgb::fromCmyk(const std::vector<uint8_t> &profile, int bitDepth) {
    // The _REV layouts read 0 as full ink, as documents store it.
    const cmsUInt32Number layout = bitDepth == 16 ? bigEndianSamples(TYPE_CMYK_16_REV) : TYPE_CMYK_8_REV;
    // Perceptual, as the conversion of RGB documents' profiles to sRGB;
    // 16-bit inks to 16-bit RGB, high byte first.
    const cmsUInt32Number outLayout = bitDepth == 16 ? bigEndianSamples(TYPE_RGB_16) : TYPE_RGB_8;
    auto impl = transformFrom(cmykProfileOf(profile), layout, outLayout, INTENT_PERCEPTUAL, 0);
    return impl ? std::unique_ptr<ColourToSrgb>(new ColourToSrgb(std::move(impl))) : nullptr;
}

// Builds the whole transform and throws it away, so the answer cannot differ from what fromCmyk
// gives, at the cost of a full build per call.
bool cmykProfileUsable(const std::vector<uint8_t> &profile, int bitDepth) {
    return ColourToSrgb::fromCmyk(profile, bitDepth) != nullptr;
}

// The width is in pixels, not bytes: 100 pixels of 16-bit CMYK read 800 bytes and write 600, while
// 100 of 16-bit Lab read 600 and write 300.
void ColourToSrgb::convert(const uint8_t *samples, uint8_t *rgb, size_t width) const {
    cmsDoTransform(impl_->handle, samples, rgb, static_cast<cmsUInt32Number>(width));
}

#else

// Empty, but defined so that the unique_ptr holding it can be destroyed.
struct ColourToSrgb::Impl {};
std::unique_ptr<ColourToSrgb> ColourToSrgb::fromLab(int) { return nullptr; }
std::unique_ptr<ColourToSrgb> ColourToSrgb::fromCmyk(const std::vector<uint8_t> &, int) { return nullptr; }
bool cmykProfileUsable(const std::vector<uint8_t> &, int) { return false; }
void ColourToSrgb::convert(const uint8_t *, uint8_t *, size_t) const {}

#endif

ColourToSrgb::ColourToSrgb(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, since the header only declares it.
ColourToSrgb::~ColourToSrgb() = default;

}  // namespace psdhost
