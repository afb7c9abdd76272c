// psdtool as users run it, the whole process, each job beside its anchors
// in one run: PSD to PPM beside stb_image doing the same and dd copying the
// merged bytes (the floor), PPM to PSD beside ImageMagick, PSD to PNG beside
// ImageMagick and Pillow for photographs, grey, graphics and palettes, and
// the peak memory of each direction at two heights.
//
//   cmake --workflow --preset bench     (builds and runs everything)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/pictures.h"
#include "tests/support/timed_run.h"

#if defined(PSD_BENCH_PROFILES)
#include <lcms2.h>

#include "tests/support/cmyk_profile.h"
#endif

namespace {

using namespace psdbench;

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakKiB = 0;
};

// Runs the command with its output thrown away; the time is wall time.
// The peak memory is the command's own (see runTimed).
Run runCommand(const std::vector<std::string> &command) {
    const tk::TimedRun t = tk::runTimed(command, "/dev/null", kDir + "/peak.txt");
    return Run{t.exitCode == 0, t.seconds, static_cast<double>(t.peakKiB)};
}

// A fresh output every time, for every tool: rewriting a truncated file
// makes some file systems flush at close.
void timeCommand(benchmark::State &state, const std::vector<std::string> &command, const std::string &output) {
    Run last;
    for (auto _ : state) {
        std::remove(output.c_str());
        last = runCommand(command);
        if (!last.ok) {
            state.SkipWithError("the command failed");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["out_MiB"] = static_cast<double>(fileSize(output)) / (1 << 20);
    state.counters["peak_KiB"] = last.peakKiB;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A command and its anchor in turn, one of each an iteration, so that both
// meet the same moments of a shared machine; the ratio is of the medians,
// which the odd slow run does not move. Both are started directly, as a
// shell starts them: no memory is measured here.
void timeInTurn(benchmark::State &state, const std::vector<std::string> &command,
                const std::vector<std::string> &anchor, const std::string &output) {
    std::vector<double> mine, theirs;
    for (auto _ : state) {
        std::remove(output.c_str());
        const tk::TimedRun a = tk::runTimed(command, "/dev/null", "");
        std::remove(output.c_str());
        const tk::TimedRun b = tk::runTimed(anchor, "/dev/null", "");
        if (a.exitCode != 0 || b.exitCode != 0) {
            state.SkipWithError("a command failed");
            return;
        }
        mine.push_back(a.seconds);
        theirs.push_back(b.seconds);
        state.SetIterationTime(a.seconds);
    }
    state.counters["median_ms"] = median(mine) * 1000;
    state.counters["anchor_median_ms"] = median(theirs) * 1000;
    state.counters["ratio"] = median(mine) / median(theirs);
}

const std::string kPsdtool = PSDTOOL_PATH;
const std::string kStb = STB_PSD_TO_PPM_PATH;
const std::string kPython = "/usr/bin/python3";
const std::string kConvert = "/usr/bin/convert";

// The documents: the photograph as ImageMagick writes it (where it is
// installed), the others as psdtool writes them from a Netpbm picture.
std::string documentOf(const Picture &p, const std::string &name, const char *depth) {
    const std::string path = kDir + "/" + name + ".psd";
    if (fileExists(path)) return path;
    const std::string source = writePpm(p, name);
    if (haveImageMagick() && p.channels == 3 && std::string(depth) == "24")
        runCommand({kConvert, source, "-compress", "RLE", path});
    else
        runCommand({kPsdtool, "convert", source, path, "--depth", depth});
    return path;
}

// The photograph reduced to 256 colours by Pillow, as a palette PNG made
// into an indexed document.
std::string paletteDocument(const Picture &photo) {
    const std::string png = kDir + "/palette_4096x4096.png", path = kDir + "/palette_4096x4096.psd";
    if (fileExists(path)) return path;
    runCommand({kPython, "-c", "import sys; from PIL import Image; Image.open(sys.argv[1]).quantize(256).save(sys.argv[2])",
                writePpm(photo, "rgb_4096x4096"), png});
    runCommand({kPsdtool, "convert", png, path});
    return path;
}

// A document ImageMagick makes of a picture, with these arguments between
// the two; empty where ImageMagick is not installed or fails.
std::string imageMagickDocument(const std::string &source, const std::vector<std::string> &arguments,
                                const std::string &name) {
    const std::string path = kDir + "/" + name + ".psd";
    if (fileExists(path)) return path;
    if (!haveImageMagick()) return "";
    std::vector<std::string> command{kConvert, source};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"-compress", "RLE", path});
    return runCommand(command).ok ? path : "";
}

// The photograph with a gradient of transparency, as ImageMagick stores it.
std::string rgbaDocument(const Picture &photo) {
    return imageMagickDocument(writePpm(photo, "rgb_4096x4096"),
                               {"(", "-size", "4096x4096", "gradient:", ")", "-alpha", "off", "-compose", "CopyOpacity",
                                "-composite"},
                               "rgba_photo_4096x4096");
}

// The grey photograph at 16 bits, with noise in the low byte as well.
std::string grey16Document(const std::string &greyDoc) {
    return imageMagickDocument(greyDoc + "[0]", {"-depth", "16", "-attenuate", "0.2", "+noise", "Gaussian"},
                               "grey16_photo_4096x4096");
}

// Wall time as each job measures it, for at least minSeconds, or, for slow
// anchors, a few iterations only (minSeconds 0).
void timedFor(benchmark::internal::Benchmark *b, double minSeconds, int64_t fewIterations) {
    b->UseManualTime()->Unit(benchmark::kMillisecond);
    if (minSeconds > 0)
        b->MinTime(minSeconds);
    else
        b->Iterations(fewIterations);
}

void registerJob(const std::string &name, const std::vector<std::string> &command, const std::string &output,
                 double minSeconds) {
    timedFor(benchmark::RegisterBenchmark(name.c_str(), [command, output](benchmark::State &s) { timeCommand(s, command, output); }),
             minSeconds, 3);
}

// Five pairs when minSeconds is 0.
void registerInTurn(const std::string &name, const std::vector<std::string> &command,
                    const std::vector<std::string> &anchor, const std::string &output, double minSeconds) {
    timedFor(benchmark::RegisterBenchmark(name.c_str(), [command, anchor, output](benchmark::State &s) {
                 timeInTurn(s, command, anchor, output);
             }),
             minSeconds, 5);
}

// PSD to PPM and its anchors: stb_image, and dd of the merged image bytes,
// also run in turn with psdtool for the ratio to that floor.
void registerDocumentToPpm(const std::string &doc) {
    const std::string out = kDir + "/out.ppm";
    const std::vector<std::string> psdtool{kPsdtool, "convert", doc, out};
    registerJob("psd_to_ppm/psdtool", psdtool, out, 2.0);
    registerJob("psd_to_ppm/stb_image", {kStb, doc, out}, out, 2.0);
    const int64_t merged = mergedImageBytes(doc);
    const std::vector<std::string> dd{"/usr/bin/dd", "if=" + doc, "of=" + out, "bs=1M", "iflag=skip_bytes,count_bytes",
                                      "skip=" + std::to_string(fileSize(doc) - merged), "count=" + std::to_string(merged)};
    registerJob("psd_to_ppm/dd_of_the_merged_bytes", dd, out, 2.0);
    registerInTurn("psd_to_ppm/psdtool_and_dd_in_turn", psdtool, dd, out, 2.0);
}

void registerPpmToDocument(const std::string &ppm) {
    const std::string out = kDir + "/out.psd";
    const std::vector<std::string> psdtool{kPsdtool, "convert", ppm, out};
    const std::vector<std::string> imageMagick{kConvert, ppm, "-compress", "RLE", out};
    registerJob("ppm_to_psd/psdtool", psdtool, out, 2.0);
    if (!haveImageMagick()) return;
    registerJob("ppm_to_psd/imagemagick", imageMagick, out, 0);
    registerInTurn("ppm_to_psd/psdtool_and_imagemagick_in_turn", psdtool, imageMagick, out, 0);
}

// ImageMagick reads no indexed document, Pillow no 16-bit one.
void registerDocumentToPng(const std::string &kind, const std::string &doc, bool imageMagickReads,
                           bool pillowReads = true) {
    if (doc.empty()) return;
    const std::string out = kDir + "/out_" + kind + ".png";
    registerJob("psd_to_png/" + kind + "/psdtool", {kPsdtool, "convert", doc, out}, out, 1.0);
    if (haveImageMagick() && imageMagickReads)
        registerJob("psd_to_png/" + kind + "/imagemagick", {kConvert, doc + "[0]", out}, out, 0);
    if (pillowReads)
        registerJob("psd_to_png/" + kind + "/pillow",
                    {kPython, "-c", "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])", doc,
                     out},
                    out, 0);
    registerJob("psd_to_png/" + kind + "/psdtool_smallest", {kPsdtool, "convert", doc, out, "--smallest"}, out, 0);
}

// Peak resident memory of each direction at 1,024 and 16,000 rows of 2048
// pixels: it must not grow with the image.
void registerMemoryByHeight() {
    for (const int height : {1024, 16000}) {
        const Picture p = makePicture(2048, height, 3, true);
        const std::string tag = "2048x" + std::to_string(height);
        const std::string ppm = writePpm(p, "mem_" + tag), doc = documentOf(p, "mem_" + tag, "24");
        const std::string outPpm = kDir + "/mem_out.ppm", outPng = kDir + "/mem_out.png", outPsd = kDir + "/mem_out.psd";
        registerJob("peak_memory/psd_to_ppm/" + tag, {kPsdtool, "convert", doc, outPpm}, outPpm, 0);
        registerJob("peak_memory/psd_to_png/" + tag, {kPsdtool, "convert", doc, outPng}, outPng, 0);
        registerJob("peak_memory/ppm_to_psd/" + tag, {kPsdtool, "convert", ppm, outPsd}, outPsd, 0);
    }
}

// A 256-pixel thumbnail as the thumbnailer entry makes it (psdtool
// thumbnail), beside ImageMagick's, on the photograph and on a tall
// document, and its peak memory at two heights.
void registerPsdtoolThumbnails(const std::string &photoDoc) {
    const std::string out = kDir + "/thumbnail.png";
    const std::string tall = kDir + "/mem_2048x16000.psd";
    for (const auto &[tag, doc] : {std::pair<std::string, std::string>{"4096x4096", photoDoc}, {"2048x16000", tall}}) {
        registerInTurn("thumbnail/" + tag + "/psdtool_and_imagemagick_in_turn", {kPsdtool, "thumbnail", "-s", "256", doc, out},
                       {kConvert, doc + "[0]", "-thumbnail", "256x256", out}, out, 0);
    }
    for (const int height : {1024, 16000}) {
        const std::string tag = "2048x" + std::to_string(height);
        registerJob("peak_memory/psdtool_thumbnail/" + tag,
                    {kPsdtool, "thumbnail", "-s", "256", kDir + "/mem_" + tag + ".psd", out}, out, 0);
    }
}

// A 256-pixel thumbnail by Debian's own thumbnailer through the image
// loader, beside ImageMagick's, and its peak memory at two heights.
void registerThumbnails(const std::string &photoDoc) {
#ifdef PSD_LOADERS_CACHE
    setenv("GDK_PIXBUF_MODULE_FILE", PSD_LOADERS_CACHE, 1);
    const std::string out = kDir + "/thumbnail.png";
    const std::vector<std::string> ours{"/usr/bin/gdk-pixbuf-thumbnailer", "-s", "256", photoDoc, out};
    const std::vector<std::string> theirs{kConvert, photoDoc + "[0]", "-thumbnail", "256x256", out};
    registerJob("thumbnail/gdk_pixbuf_thumbnailer", ours, out, 1.0);
    registerJob("thumbnail/imagemagick", theirs, out, 0);
    registerInTurn("thumbnail/thumbnailer_and_imagemagick_in_turn", ours, theirs, out, 0);
    for (const int height : {1024, 16000}) {
        const std::string tag = "2048x" + std::to_string(height);
        registerJob("peak_memory/thumbnail/" + tag,
                    {"/usr/bin/gdk-pixbuf-thumbnailer", "-s", "256", kDir + "/mem_" + tag + ".psd", out}, out, 0);
    }
#else
    (void)photoDoc;
#endif
}

#if defined(PSD_BENCH_PROFILES)
// Profiles made with LittleCMS: a wide-gamut RGB one (Adobe RGB (1998)'s
// primaries and tone curve) and sRGB.
std::string savedProfile(cmsHPROFILE profile, const std::string &name) {
    const std::string path = kDir + "/" + name + ".icc";
    if (profile != nullptr) cmsSaveProfileToFile(profile, path.c_str());
    if (profile != nullptr) cmsCloseProfile(profile);
    return path;
}

std::string wideGamutProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.19921875);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return savedProfile(profile, "wide_gamut");
}

std::string cmykProfile() {
    const std::string path = kDir + "/cmyk.icc";
    if (fileExists(path)) return path;
    const std::vector<uint8_t> bytes = tk::makeCmykProfile();
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// The kinds the filter's contract leaves out, as ImageMagick writes them
// from a picture: 16-bit RGB, CMYK through a CMYK profile it embeds, and a
// large document (.psb).
std::string wideDocument(const std::string &kind, const std::string &ppm, const std::string &srgb) {
    const std::string stem = ppm.substr(0, ppm.size() - 4) + "_" + kind;
    const std::string path = stem + (kind == "psb" ? ".psb" : ".psd");
    if (fileExists(path)) return path;
    if (kind == "rgb16") runCommand({kConvert, ppm, "-depth", "16", "-compress", "RLE", path});
    if (kind == "cmyk_profile") runCommand({kConvert, ppm, "-profile", srgb, "-profile", cmykProfile(), "-compress", "RLE", path});
    if (kind == "psb") runCommand({kConvert, ppm, "-compress", "RLE", "PSB:" + path});
    return path;
}

// Each to PNG, psdtool and ImageMagick in turn, and psdtool's peak memory at
// two heights.
void registerWideKinds(const Picture &photo, const std::string &srgb) {
    const std::string out = kDir + "/out_wide.png";
    for (const std::string kind : {"rgb16", "cmyk_profile", "psb"}) {
        const std::string doc = wideDocument(kind, writePpm(photo, "rgb_4096x4096"), srgb);
        registerInTurn("psd_to_png/" + kind + "/psdtool_and_imagemagick_in_turn", {kPsdtool, "convert", doc, out},
                       {kConvert, doc + "[0]", out}, out, 0);
        for (const int height : {1024, 16000}) {
            const std::string tag = "2048x" + std::to_string(height);
            const std::string tall = wideDocument(kind, writePpm(makePicture(2048, height, 3, true), "mem_" + tag), srgb);
            registerJob("peak_memory/" + kind + "_to_png/" + tag, {kPsdtool, "convert", tall, out}, out, 0);
        }
    }
}

// The photograph with the wide-gamut profile embedded, as ImageMagick
// writes it; PNG with the profile kept, and converted to sRGB beside
// ImageMagick's -profile.
void registerColourProfiles(const Picture &photo) {
    if (!haveImageMagick()) return;
    const std::string doc = kDir + "/wide_gamut_4096x4096.psd", out = kDir + "/out_srgb.png";
    if (!fileExists(doc))
        runCommand({kConvert, writePpm(photo, "rgb_4096x4096"), "-profile", wideGamutProfile(), "-compress", "RLE", doc});
    const std::string srgb = savedProfile(cmsCreate_sRGBProfile(), "srgb");
    registerDocumentToPng("rgb_profile", doc, true);
    registerInTurn("srgb_conversion/psdtool_and_imagemagick_in_turn", {kPsdtool, "convert", doc, out, "--colour", "srgb"},
                   {kConvert, doc + "[0]", "-profile", srgb, out}, out, 0);
    registerWideKinds(photo, srgb);
}
#endif

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    std::system(("mkdir -p " + kDir).c_str());
    const Picture photo = makePicture(4096, 4096, 3, true);
    const std::string photoDoc = documentOf(photo, "rgb_4096x4096", "24");
    registerDocumentToPpm(photoDoc);
    registerPpmToDocument(writePpm(photo, "rgb_4096x4096"));
    registerDocumentToPng("rgb_photo", photoDoc, true);
    const std::string greyDoc = documentOf(makePicture(4096, 4096, 1, true), "grey_photo_4096x4096", "8");
    registerDocumentToPng("grey_photo", greyDoc, true);
    registerDocumentToPng("rgba_photo", rgbaDocument(photo), true);
    registerDocumentToPng("grey16_photo", grey16Document(greyDoc), true, false);
    registerDocumentToPng("rgb_graphic", documentOf(makePicture(4096, 4096, 3, false), "rgb_graphic_4096x4096", "24"), true);
    registerDocumentToPng("palette", paletteDocument(photo), false);
    registerDocumentToPng("bitmap", documentOf(makePicture(4096, 4096, 1, true), "bitmap_4096x4096", "1"), true);
    if (haveImageMagick()) {
        const std::string linear = writeLinearLightDocument(photo, "rgb32_4096x4096"), out = kDir + "/out_rgb32.png";
        registerInTurn("psd_to_png/rgb32/psdtool_and_imagemagick_in_turn", {kPsdtool, "convert", linear, out},
                       {kConvert, linear + "[0]", out}, out, 0);
    }
    registerMemoryByHeight();
    registerDocumentToPng("tall_rgb_2048x16000", kDir + "/mem_2048x16000.psd", true);
    registerThumbnails(photoDoc);
    registerPsdtoolThumbnails(photoDoc);
#if defined(PSD_BENCH_PROFILES)
    registerColourProfiles(photo);
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
