/*
 * Builds an ICC CMYK output profile in memory by sampling a formula for ink on paper with
 * LittleCMS. makeCmykProfile makes one transform each way between sRGB and Lab and passes both, as
 * the cargo pointer, to writeLut, which has toLab or fromLab called at every node of a grid. The
 * two tables, a description and a white point go into a placeholder profile, which is then saved
 * to bytes. The transforms must live until both tables are sampled.
 */
#include "tests/support/cmyk_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace tk {

const char *const kCmykProfileName = "Test press, dot gain and impure inks";

namespace {

// A press: each ink spreads (coverage to the power 0.8) and lets some of
// the other primaries through less than pure inks would.
void pressRgb(const double ink[4], double rgb[3]) {
    double e[4];
    // The clamp keeps pow within 0 to 1. Half coverage spreads to 0.5^0.8 = 0.574, so cyan at half
    // alone leaves red at 0.426 instead of 0.5, and takes green down to 0.856.
    for (int i = 0; i < 4; ++i) e[i] = std::pow(std::clamp(ink[i], 0.0, 1.0), 0.8);
    rgb[0] = (1 - e[0]) * (1 - 0.12 * e[1]) * (1 - 0.03 * e[2]) * (1 - 0.95 * e[3]);
    rgb[1] = (1 - 0.25 * e[0]) * (1 - e[1]) * (1 - 0.08 * e[2]) * (1 - 0.95 * e[3]);
    rgb[2] = (1 - 0.1 * e[0]) * (1 - 0.45 * e[1]) * (1 - e[2]) * (1 - 0.95 * e[3]);
}

struct Transforms {
    cmsHTRANSFORM rgbToLab, labToRgb;
};

// Device CMYK (0 no ink) to Lab.
cmsInt32Number toLab(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
    const double ink[4] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
    double rgb[3];
    pressRgb(ink, rgb);
    cmsCIELab lab;
    cmsDoTransform(static_cast<Transforms *>(cargo)->rgbToLab, rgb, &lab, 1);
    // Writes the version 4 encoding of Lab, which must agree with the profile version set in
    // makeCmykProfile.
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

// Lab to device CMYK, roughly: black takes the grey, the inks the rest.
cmsInt32Number fromLab(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(static_cast<Transforms *>(cargo)->labToRgb, &lab, rgb, 1);
    // A Lab colour can lie outside sRGB; without the clamp, k could leave 0 to 1 and overflow the
    // 16-bit outputs.
    for (double &v : rgb) v = std::clamp(v, 0.0, 1.0);
    const double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
    for (int i = 0; i < 3; ++i) {
        // RGB (0.8, 0.4, 0.2) gives k = 0.2 and inks 0, 0.5 and 0.75. Pure black has k = 1, where
        // the division would be by zero, so the other inks are set to none.
        const double c = k >= 1 ? 0 : (1 - rgb[i] - k) / (1 - k);
        out[i] = static_cast<cmsUInt16Number>(std::lround(std::clamp(c, 0.0, 1.0) * 65535));
    }
    out[3] = static_cast<cmsUInt16Number>(std::lround(k * 65535));
    return 1;
}

bool writeLut(cmsHPROFILE p, cmsTagSignature tag, int grid, int inputs, int outputs, cmsSAMPLER16 sampler,
              Transforms *t) {
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(inputs), static_cast<cmsUInt32Number>(outputs));
    cmsStage *clut = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(grid), static_cast<cmsUInt32Number>(inputs),
                                            static_cast<cmsUInt32Number>(outputs), nullptr);
    bool ok = lut != nullptr && clut != nullptr && cmsStageSampleCLut16bit(clut, sampler, t, 0);
    // Version 4's tables need curves around the grid: identities.
    if (ok) ok = cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(inputs), nullptr));
    // An inserted stage belongs to the pipeline, so clearing clut keeps the cleanup below from
    // freeing it a second time.
    if (ok) ok = cmsPipelineInsertStage(lut, cmsAT_END, clut), clut = nullptr;
    if (ok) ok = cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(outputs), nullptr));
    // The profile keeps its own copy of the tag, so the pipeline is still freed here.
    if (ok) ok = cmsWriteTag(p, tag, lut);
    if (clut != nullptr) cmsStageFree(clut);
    if (lut != nullptr) cmsPipelineFree(lut);
    return ok;
}

bool describe(cmsHPROFILE p) {
    cmsMLU *text = cmsMLUalloc(nullptr, 1);
    bool ok = text != nullptr && cmsMLUsetASCII(text, "en", "US", kCmykProfileName) &&
              cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    if (text != nullptr) cmsMLUfree(text);
    return ok && cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
}

}  // namespace

std::vector<uint8_t> makeCmykProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    Transforms t{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
                 cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    std::vector<uint8_t> bytes;
    if (p != nullptr && t.rgbToLab != nullptr && t.labToRgb != nullptr) {
        cmsSetProfileVersion(p, 4.3);
        cmsSetDeviceClass(p, cmsSigOutputClass);
        cmsSetColorSpace(p, cmsSigCmykData);
        cmsSetPCS(p, cmsSigLabData);
        cmsUInt32Number size = 0;
        // The grids come to 9^4 = 6561 nodes for CMYK to Lab and 17^3 = 4913 for the way back. The
        // save with a null buffer only reports the size needed.
        if (describe(p) && writeLut(p, cmsSigAToB0Tag, 9, 4, 3, toLab, &t) &&
            writeLut(p, cmsSigBToA0Tag, 17, 3, 4, fromLab, &t) && cmsSaveProfileToMem(p, nullptr, &size)) {
            bytes.resize(size);
            // A failed second save would leave a buffer of the right size without a valid profile,
            // so it is emptied to signal failure.
            if (!cmsSaveProfileToMem(p, bytes.data(), &size)) bytes.clear();
        }
    }
    for (cmsHTRANSFORM x : {t.rgbToLab, t.labToRgb})
        if (x != nullptr) cmsDeleteTransform(x);
    for (cmsHPROFILE x : {p, srgb, lab})
        if (x != nullptr) cmsCloseProfile(x);
    return bytes;
}

}  // namespace tk
