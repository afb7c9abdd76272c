/*
 * Converts rows from a picture's embedded profile to sRGB on their way to the next writer, and
 * restates the picture's facts to match. begin settles the path before any row comes: a palette is
 * converted there once and its indices pass untouched, while RGB, RGBA and grey rows get a
 * transform that writeRow applies to each. Where LittleCMS refuses the profile or the transform,
 * rows pass as they are and a note says so. A build without LittleCMS fails in begin, which
 * convertsToSrgb lets callers avoid by asking first.
 */
#include "host/colour/srgb_writer.h"

#if defined(PSD_HAVE_LCMS2)
#include <lcms2.h>
#endif

namespace psdhost {

bool needsSrgbConversion(const PictureFacts &f) { return !f.iccProfile.empty() && !f.srgb; }

// The old profile is dropped because it no longer describes the converted samples: a reader
// applying it would convert them a second time.
PictureFacts convertedToSrgb(const PictureFacts &f) {
    PictureFacts out = f;
    out.iccProfile.clear();
    out.profileName = "sRGB IEC61966-2.1";
    out.srgb = true;
    return out;
}

bool convertsToSrgb(const PictureFacts &f, bool asked) { return asked && colourConversionAvailable() && needsSrgbConversion(f); }

PictureFacts factsOfRows(const PictureFacts &f, bool srgbAsked) {
    return convertsToSrgb(f, srgbAsked) ? convertedToSrgb(f) : f;
}

#if defined(PSD_HAVE_LCMS2)

bool colourConversionAvailable() { return true; }

namespace {

// Grey in sRGB's tone curve and white point, for grey that stays grey.
cmsHPROFILE srgbGrey() {
    // LittleCMS's parametric type 4 takes g, a, b, c, d: (a x + b)^g from d upwards and c x below
    // it. A code of 0.5 gives (0.4739 + 0.0521)^2.4, about 0.214 of white.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    if (curve == nullptr) return nullptr;
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // The profile holds its own copy of the curve, so this one is freed whether or not the profile
    // was made.
    cmsFreeToneCurve(curve);
    return grey;
}

// LittleCMS takes 16-bit samples in the machine's own order, so layoutOf needs this to know when
// to ask for swapped bytes. The first byte of a stored 1 is 1 only where the low byte comes first.
bool littleEndian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t *>(&one) == 1;
}

// The LittleCMS layout of a row kind; 0 for a kind converted otherwise.
cmsUInt32Number layoutOf(const RowFormat &f) {
    switch (f.kind) {
    case ImageKind::Rgb: return TYPE_RGB_8;
    case ImageKind::Rgba: return TYPE_RGBA_8;
    case ImageKind::Grey:
        // 16-bit samples travel high byte first.
        if (f.bitDepth == 16) return littleEndian() ? TYPE_GRAY_16_SE : TYPE_GRAY_16;
        return TYPE_GRAY_8;
    default: return 0;
    }
}

}  // namespace

struct SrgbWriter::Transform {
    cmsHTRANSFORM handle = nullptr;
    ~Transform() {
        if (handle != nullptr) cmsDeleteTransform(handle);
    }
};

SrgbWriter::SrgbWriter(RowWriter &next, const PictureFacts &facts, std::vector<std::string> &notes)
    : next_(next), profile_(facts.iccProfile), notes_(notes) {}

// Defaulted here, where Transform is a complete type, as deleting one through its owner requires.
SrgbWriter::~SrgbWriter() = default;

bool SrgbWriter::begin(const RowFormat &format, std::string &why) {
    cmsHPROFILE in = cmsOpenProfileFromMem(profile_.data(), static_cast<cmsUInt32Number>(profile_.size()));
    if (in == nullptr) return passUnconverted(format, why);
    const bool grey = format.kind == ImageKind::Grey || format.kind == ImageKind::Bitmap;
    cmsHPROFILE out = grey ? srgbGrey() : cmsCreate_sRGBProfile();
    RowFormat converted = format;
    const cmsUInt32Number layout = layoutOf(format);
    bool ok = out != nullptr;
    if (ok && format.kind == ImageKind::Indexed && !format.palette.empty()) {
        // The palette once, as rows of RGB.
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        ok = t != nullptr;
        if (ok) cmsDoTransform(t, format.palette.data(), converted.palette.data(), static_cast<cmsUInt32Number>(format.palette.size()));
        if (t != nullptr) cmsDeleteTransform(t);
    } else if (ok && layout != 0) {
        transform_ = std::make_unique<Transform>();
        // Grey goes without LittleCMS's precomputed curve, which put it up to
        // 2 levels off and 16-bit grey only about 8 bits exact.
        const cmsUInt32Number exact = grey ? cmsFLAGS_NOOPTIMIZE : 0;
        // Without the copy flag LittleCMS leaves alpha unwritten, and out_ would keep the zeros it
        // was resized with.
        transform_->handle = cmsCreateTransform(in, layout, out, layout, INTENT_PERCEPTUAL,
                                                (format.kind == ImageKind::Rgba ? cmsFLAGS_COPY_ALPHA : 0) | exact);
        ok = transform_->handle != nullptr;
        width_ = static_cast<size_t>(format.width);
        out_.resize(format.rowBytes());
    }
    // A finished transform no longer needs its profiles, so both are closed here, on success and
    // failure alike.
    cmsCloseProfile(in);
    if (out != nullptr) cmsCloseProfile(out);
    if (!ok) return passUnconverted(format, why);
    return next_.begin(converted, why);
}

bool SrgbWriter::passUnconverted(const RowFormat &format, std::string &why) {
    // writeRow looks only at whether transform_ is set, so one left with a null handle would still
    // be used.
    transform_.reset();
    notes_.push_back("LittleCMS cannot convert these colours from the embedded colour profile: left as they are");
    return next_.begin(format, why);
}

bool SrgbWriter::writeRow(const uint8_t *row, std::string &why) {
    if (!transform_) return next_.writeRow(row, why);
    // The count is of pixels, not bytes. Input and output share one layout, so a row of the
    // incoming size holds the result.
    cmsDoTransform(transform_->handle, row, out_.data(), static_cast<cmsUInt32Number>(width_));
    return next_.writeRow(out_.data(), why);
}

#else

bool colourConversionAvailable() { return false; }

struct SrgbWriter::Transform {};

SrgbWriter::SrgbWriter(RowWriter &next, const PictureFacts &facts, std::vector<std::string> &notes)
    : next_(next), profile_(facts.iccProfile), notes_(notes) {}

SrgbWriter::~SrgbWriter() = default;

bool SrgbWriter::begin(const RowFormat &, std::string &why) {
    why = "this build has no colour management (LittleCMS 2)";
    return false;
}

bool SrgbWriter::writeRow(const uint8_t *row, std::string &why) { return next_.writeRow(row, why); }

#endif

}  // namespace psdhost
