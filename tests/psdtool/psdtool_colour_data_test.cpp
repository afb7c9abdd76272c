// Hostile and mismatched colour profiles in documents: a PNG carries only
// a profile that describes its own colours and that a reader can open;
// anything else is left out with a note, and the thumbnail and the sRGB
// conversion go on as without a profile. A profile is sRGB by what it
// does, not by its name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/oracle.h"
#include "tests/support/psd_builder.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

tk::ToolRun psdtool(const std::string &arguments) { return tk::psdtool(PSDTOOL_PATH, arguments); }

Bytes saved(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    Bytes out;
    if (p != nullptr && cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
        out.resize(size);
        if (!cmsSaveProfileToMem(p, out.data(), &size)) out.clear();
    }
    if (p != nullptr) cmsCloseProfile(p);
    return out;
}

void describeAs(cmsHPROFILE p, const char *name) {
    cmsMLU *text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", name);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
}

Bytes srgbProfile() { return saved(cmsCreate_sRGBProfile()); }

Bytes greyProfile() {
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return saved(p);
}

// Wide primaries (those of Adobe RGB) under the standard profile's name.
Bytes wideGamutNamedSrgb() {
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    describeAs(p, "sRGB IEC61966-2.1");
    return saved(p);
}

Bytes deviceLink() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(srgb);
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, 0);
    cmsDeleteTransform(t);
    return saved(link);
}

Bytes abstractProfile() { return saved(cmsCreateBCHSWabstractProfile(9, 10, 0, 0, 0, 5000, 5000)); }

Bytes withClass(Bytes p, const char *deviceClass) {
    std::memcpy(&p[12], deviceClass, 4);
    return p;
}

// The header says the whole size; the bytes stop halfway.
Bytes truncated(Bytes p) {
    p.resize(p.size() / 2);
    return p;
}

// Every tag placed past the profile's end.
Bytes lyingTagTable(Bytes p) {
    const uint32_t tags = uint32_t{p[128]} << 24 | uint32_t{p[129]} << 16 | uint32_t{p[130]} << 8 | p[131];
    for (uint32_t i = 0; i < tags && 132 + 12 * i + 12 <= p.size(); ++i) {
        uint8_t *offset = &p[132 + 12 * i + 4];
        offset[0] = 0x00, offset[1] = 0x7F, offset[2] = 0xFF, offset[3] = 0x00;
    }
    return p;
}

// A CMYK printer profile LittleCMS opens but has nothing to convert with.
Bytes cmykWithoutTables() {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    describeAs(p, "tables missing");
    return saved(p);
}

Bytes greyRampPalette() {
    Bytes colours(768);
    for (int i = 0; i < 256; ++i) colours[i] = colours[256 + i] = colours[512 + i] = static_cast<uint8_t>(i);
    return colours;
}

// A small document of the mode with its planes of a gradient.
Bytes documentWith(int16_t mode, int16_t channels, const Bytes &profile) {
    tk::DocHeader h;
    h.mode = mode;
    h.channels = channels;
    h.width = 24;
    h.height = 10;
    if (mode == 2) h.colorData = greyRampPalette();
    if (!profile.empty()) h.resources = tk::imageResource(1039, profile);
    std::vector<Bytes> planes(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < h.width * h.height; ++i) planes[c].push_back(static_cast<uint8_t>(i * 7 + c * 40));
    return tk::rawDocument(h, planes);
}

// Pillow's view of the PNG: its mode, then "icc=<sha of the iCCP's
// profile>", "srgb" or "none", the profile having been decompressed and
// its colour space read from its own header.
std::string pngColourData(const std::string &png) {
    Bytes out;
    oracle::run("/usr/bin/python3 -c " +
                    oracle::quote("import sys, hashlib; from PIL import Image\n"
                                  "im = Image.open(sys.argv[1]); im.load(); icc = im.info.get('icc_profile')\n"
                                  "print(im.mode, ('icc=' + hashlib.sha1(icc).hexdigest()[:12] + ':' + icc[16:20].decode().strip())"
                                  " if icc else 'srgb' if 'srgb' in im.info else 'none')") +
                    " " + oracle::quote(png),
                &out);
    return std::string(out.begin(), out.end());
}

std::string shaOf(const Bytes &p) {
    const std::string file = oracle::scratchPath("colour_data_sha.icc");
    oracle::writeFile(file, p);
    Bytes out;
    oracle::run("/usr/bin/python3 -c " +
                    oracle::quote("import sys, hashlib; p = open(sys.argv[1], 'rb').read(); "
                                  "print(hashlib.sha1(p).hexdigest()[:12] + ':' + p[16:20].decode().strip())") +
                    " " + oracle::quote(file),
                &out);
    std::string s(out.begin(), out.end());
    return s.empty() ? s : s.substr(0, s.size() - 1);
}

struct Case {
    const char *name;
    int16_t mode, channels;
    Bytes profile;
    std::string png;   // Pillow's mode and the colour data; KEPT: "icc=" with the profile's own
    const char *note;  // what the conversion says, or nullptr for nothing
};

TEST(PsdtoolColourData, APngCarriesOnlyAProfileThatDescribesItsOwnColours) {
    if (!oracle::havePillow()) GTEST_SKIP() << "Pillow is missing";
    const Bytes srgb = srgbProfile(), grey = greyProfile(), wide = wideGamutNamedSrgb();
    ASSERT_FALSE(srgb.empty() || grey.empty() || wide.empty());
    const std::vector<Case> cases = {
        {"multichannel_rgb_profile", 7, 3, srgb, "L none", "for RGB colours, not the picture's grey: left out"},
        {"multichannel_grey_profile", 7, 3, grey, "L KEPT", nullptr},
        {"grey_palette_rgb_profile", 2, 1, srgb, "L none", "for RGB colours, not the picture's grey: left out"},
        {"device_link", 3, 3, deviceLink(), "RGB none", "of a class that describes no picture's colours"},
        {"abstract", 3, 3, abstractProfile(), "RGB none", "of a class that describes no picture's colours"},
        {"named_colours", 3, 3, withClass(srgb, "nmcl"), "RGB none", "of a class that describes no picture's colours"},
        {"truncated", 3, 3, truncated(srgb), "RGB none", "cannot be read"},
        {"lying_tag_table", 3, 3, lyingTagTable(srgb), "RGB none", "cannot be read"},
        {"wide_gamut_named_srgb", 3, 3, wide, "RGB KEPT", nullptr},
        {"standard_srgb", 3, 3, srgb, "RGB srgb", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.profile.empty());
        const std::string doc = oracle::scratchPath(std::string("colour_data_") + c.name + ".psd");
        oracle::writeFile(doc, documentWith(c.mode, c.channels, c.profile));
        const std::string png = doc + ".png";
        const tk::ToolRun r = psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(png));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string want = c.png;
        const size_t kept = want.find("KEPT");
        if (kept != std::string::npos) want.replace(kept, 4, "icc=" + shaOf(c.profile));
        EXPECT_EQ(pngColourData(png), want + "\n");
        if (c.note != nullptr) {
            EXPECT_NE(r.output.find(c.note), std::string::npos) << r.output;
        }
        // Neither the thumbnail nor the conversion to sRGB fails for a profile.
        const tk::ToolRun thumbnail = psdtool("thumbnail " + oracle::quote(doc) + " " + oracle::quote(doc + ".thumb.png"));
        EXPECT_EQ(thumbnail.exitCode, 0) << thumbnail.output;
        const tk::ToolRun inSrgb =
            psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(doc + ".srgb.png") + " --colour srgb");
        EXPECT_EQ(inSrgb.exitCode, 0) << inSrgb.output;
        EXPECT_EQ(pngColourData(doc + ".srgb.png").substr(0, 2), c.png.substr(0, 2));
    }
}

// The wide profile renamed sRGB is converted, not taken for sRGB.
TEST(PsdtoolColourData, AProfileNamedSrgbIsConvertedByWhatItIs) {
    const std::string doc = oracle::scratchPath("colour_data_renamed.psd");
    oracle::writeFile(doc, documentWith(3, 3, wideGamutNamedSrgb()));
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(doc + ".ppm")).exitCode, 0);
    ASSERT_EQ(psdtool("convert " + oracle::quote(doc) + " " + oracle::quote(doc + ".srgb.ppm") + " --colour srgb").exitCode, 0);
    EXPECT_NE(oracle::readFile(doc + ".ppm"), oracle::readFile(doc + ".srgb.ppm"));
}

// A CMYK profile that LittleCMS opens but cannot convert through: the
// description and the conversion agree on what the colours go through
// instead, the press profile or the formula, with a note.
TEST(PsdtoolColourData, CmykWhoseProfileCannotConvertFallsBackAndSaysSo) {
    const std::string doc = oracle::scratchPath("colour_data_cmyk_no_tables.psd");
    oracle::writeFile(doc, documentWith(4, 4, cmykWithoutTables()));
    const bool pressInstalled = access(PSD_CMYK_PRESS_PROFILE, R_OK) == 0;
    const struct {
        std::string option, words;
    } cases[] = {
        {"--cmyk-profile none", "converted to RGB by (1 - c)(1 - k): LittleCMS cannot use its colour profile"},
        {"", pressInstalled ? "converted to sRGB through the press profile 'Artifex CMYK SWOP Profile': LittleCMS cannot "
                              "use its colour profile"
                            : "converted to RGB by (1 - c)(1 - k): LittleCMS cannot use its colour profile"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        const tk::ToolRun info = psdtool("info " + c.option + " " + oracle::quote(doc));
        EXPECT_NE(info.output.find(c.words), std::string::npos) << info.output;
        const tk::ToolRun r = psdtool("convert " + c.option + " " + oracle::quote(doc) + " " + oracle::quote(doc + ".png"));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(c.words), std::string::npos) << r.output;
        const tk::ToolRun json = psdtool("info --json " + c.option + " " + oracle::quote(doc));
        EXPECT_NE(json.output.find("\"converts\":true"), std::string::npos) << json.output;
    }
}

}  // namespace
