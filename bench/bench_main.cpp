// Speed and memory of the module, side by side with what it is measured
// against: the floor (reading the file and copying the decoded image once),
// stb_image loading the same document, and ImageMagick writing one.
//
//   cmake --workflow --preset bench     (builds and runs everything)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/pictures.h"
#include "filter/flt.h"
#include "filter/krn.h"
#include "psd/read/unpack_row.h"
#include "psd/write/pack_row.h"

#if __has_include(<stb/stb_image.h>)
// Left undefined when the header is absent; the later #if tests then read it as 0 and the
// stb_image benchmark drops out. The two macros below must come before the include: the first
// makes the header emit its function bodies here, the second keeps only the PSD decoder.
#define PSD_BENCH_STB 1
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PSD
#include <stb/stb_image.h>
#endif

namespace {

using namespace psdbench;

// ---- saving through the module ----

struct SaveSource {
    const Picture *picture;
    FltBitmap prepared{};
    Bytes row;
    FltColorTable table{};
};

// Hands the module pointers into the SaveSource found through hostData, so the bitmap, row buffer
// and colour table all live on saveWithModule's stack and must outlast fltSave. The palette is
// chosen by saveWithModule before the call.
int32_t FLT_CALL beginSave(FltBitmap *source, FltBitmap **prepared, int32_t bpp, int32_t *, uint8_t **row, int32_t,
                           int32_t, int32_t, FltColorTable **table) {
    auto *s = static_cast<SaveSource *>(source->hostData);
    s->prepared.width = s->picture->width;
    s->prepared.height = s->picture->height;
    s->prepared.bitsPerPixel = bpp;
    // Rounds the row up to a multiple of four bytes. Five pixels at 24 bits give (120 + 31) / 32 *
    // 4 = 16 bytes for 15 bytes of pixels.
    s->prepared.bytesPerLine = (s->picture->width * bpp + 31) / 32 * 4;
    if (s->picture->channels == 1 && !s->picture->photo) s->prepared.palette = nullptr;  // indexed
    s->row.assign(static_cast<size_t>(s->prepared.bytesPerLine), 0);
    // A fixed table whose first three members all differ in slope: entry 200 becomes 200, 55, 100.
    // It is filled for every picture, whatever its kind.
    for (int i = 0; i < 256; ++i) s->table.entries[i] = FltColorEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 0};
    *prepared = &s->prepared;
    *row = s->row.data();
    *table = &s->table;
    return 1;
}

// Row y starts at y * width * channels, as the picture is stored without padding: row 2 of a
// 4096-pixel RGB picture starts at byte 24576. Only pixel bytes are copied; padding at the end of
// the module's row is left alone.
int32_t FLT_CALL fetchRow(FltBitmap *source, FltBitmap *, uint8_t *row, int32_t y, int32_t, int32_t, int32_t, int32_t,
                          FltColorTable *) {
    auto *s = static_cast<SaveSource *>(source->hostData);
    const size_t n = static_cast<size_t>(s->picture->width) * static_cast<size_t>(s->picture->channels);
    std::memcpy(row, s->picture->interleaved.data() + n * static_cast<size_t>(y), n);
    return 1;
}

// Nothing to release: the buffers given out by beginSave belong to the SaveSource.
int32_t FLT_CALL endSave(FltBitmap *, FltBitmap **, int32_t *, uint8_t **, FltColorTable **) { return 1; }

// The ramp is borrowed and attached only to a one-channel photo, which is how grey is told from
// indexed; for other pictures it may be null. The caller frees it.
int32_t saveWithModule(const Picture &p, const std::string &path, FltPalette greyRamp) {
    SaveSource s;
    s.picture = &p;
    FltBitmap source{};
    source.hostData = &s;
    source.width = p.width;
    source.height = p.height;
    source.bitsPerPixel = p.channels * 8;
    s.prepared.palette = p.channels == 1 && p.photo ? greyRamp : nullptr;
    FltSaveParams params{};
    params.fileName = path.c_str();
    params.bitmap = &source;
    params.bitsPerPixel = p.channels * 8;
    params.beginCallback = beginSave;
    params.rowCallback = fetchRow;
    params.endCallback = endSave;
    return fltSave(&params);
}

// ---- loading through the module ----

struct LoadSink {
    uint8_t *image;  // null: rows are looked at and dropped
    size_t rowBytes;
};

// Places each row by its y, so the image comes out right in whatever order the rows arrive. The
// copy stops at the unpadded row length, which keeps the image tightly packed.
int32_t FLT_CALL keepRow(int32_t, FltBitmap *bitmap, uint8_t *row, int32_t, int32_t y, int32_t, int32_t) {
    auto *sink = static_cast<LoadSink *>(bitmap->hostData);
    if (sink->image != nullptr) std::memcpy(sink->image + sink->rowBytes * static_cast<size_t>(y), row, sink->rowBytes);
    else benchmark::DoNotOptimize(row[0]);
    return 1;
}

// Works in two steps: fltInfo describes the document through an open handle, then fltLoad reads it
// again by name into a target built from that description. A caller that passes an image must
// already have sized it, which is why loadBench first calls this with null. infoOut is written
// once the description succeeds, even if the load then fails.
int32_t loadWithModule(const std::string &path, uint8_t *image, FltFileInfo *infoOut = nullptr) {
    FltFileInfo info{};
    FltInfoParams ip{};
    ip.fileHandle = krnFileOpen(path.c_str(), KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD);
    ip.fileInfo = &info;
    const int32_t described = fltInfo(&ip);
    krnFileClose(ip.fileHandle);
    if (described != FLT_SUCCESS) return described;
    if (infoOut) *infoOut = info;
    // Whole bytes per pixel are assumed: 4096 pixels at 24 bits make rows of 12288 bytes.
    LoadSink sink{image, static_cast<size_t>(info.width) * static_cast<size_t>(info.bitsPerPixel / 8)};
    FltBitmap target{};
    target.hostData = &sink;
    target.width = info.width;
    target.height = info.height;
    target.bitsPerPixel = info.bitsPerPixel;
    target.bytesPerLine = (info.width * info.bitsPerPixel + 31) / 32 * 4;
    FltLoadParams lp{};
    lp.fileName = path.c_str();
    lp.bitmap = &target;
    lp.rowCallback = keepRow;
    const int32_t status = fltLoad(&lp);
    // A non-zero count after the load means that the target carries a palette, which is this
    // function's to free, whatever the status.
    if (target.colorCount != 0) krnPaletteFree(target.palette);
    return status;
}

// ---- the documents ----

// The 4096 x 4096 RGB document as ImageMagick writes it, when it is there,
// else as this module does.
std::string rgbDocument(int height = 4096) {
    static std::string cached[2];
    std::string &slot = cached[height == 4096 ? 0 : 1];
    if (!slot.empty()) return slot;
    std::system(("mkdir -p " + kDir).c_str());
    const std::string name = "rgb_4096x" + std::to_string(height);
    const std::string path = kDir + "/" + name + ".psd";
    // A document left by an earlier run is used as it is, so a change to makePicture or to the
    // writer shows only once the old file is deleted.
    if (!fileExists(path)) {
        const Picture p = makePicture(4096, height, 3, true);
        if (haveImageMagick() && height == 4096) {
            const std::string ppm = writePpm(p, name);
            std::system(("/usr/bin/convert " + ppm + " -compress RLE " + path).c_str());
        } else {
            saveWithModule(p, path, nullptr);
        }
    }
    return slot = path;
}

// Unlike rgbDocument, this has the module write the file whether or not ImageMagick is installed.
// The name alone identifies the cached document, so different pictures need different names.
std::string moduleDocument(const std::string &name, int width, int height, int channels, bool photo) {
    std::system(("mkdir -p " + kDir).c_str());
    const std::string path = kDir + "/" + name + ".psd";
    if (!fileExists(path)) {
        FltPalette ramp = krnPaletteCreateGray(8);
        saveWithModule(makePicture(width, height, channels, photo), path, ramp);
        krnPaletteFree(ramp);
    }
    return path;
}

// ---- PackBits ----

void packBench(benchmark::State &state, bool photo) {
    // The fixed seed gives the same row on every run, so timings from two builds compare the same
    // work.
    std::mt19937 rng(1);
    const Bytes row = photo ? photoRow(4096, 7, 0, rng) : graphicRow(4096, 7, 0);
    // Room for the worst packing: even if each byte became a literal packet of its own, at two
    // bytes apiece, 4096 bytes would fill 8192.
    Bytes out(2 * row.size());
    for (auto _ : state) benchmark::DoNotOptimize(psd::packRow(row.data(), static_cast<int32_t>(row.size()), out.data()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(row.size()));
}

// The step is the spacing of the output samples. With 3, the 4096 samples spread over 12288 bytes,
// as when one channel is unpacked into an interleaved RGB row. Packing happens once, before the
// timed loop.
void unpackBench(benchmark::State &state, bool photo, int step) {
    std::mt19937 rng(1);
    const Bytes row = photo ? photoRow(4096, 7, 0, rng) : graphicRow(4096, 7, 0);
    Bytes packed(2 * row.size());
    const int32_t n = psd::packRow(row.data(), static_cast<int32_t>(row.size()), packed.data());
    Bytes out(row.size() * static_cast<size_t>(step));
    for (auto _ : state) {
        psd::unpackRow(packed.data(), n, out.data(), step, static_cast<int32_t>(row.size()));
        benchmark::DoNotOptimize(out.data());
    }
    // Counts unpacked bytes, not packed ones, so the rate can be set beside packBench's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(row.size()));
}

BENCHMARK_CAPTURE(packBench, photo, true);
BENCHMARK_CAPTURE(packBench, graphic, false);
BENCHMARK_CAPTURE(unpackBench, photo, true, 1);
BENCHMARK_CAPTURE(unpackBench, graphic, false, 1);
BENCHMARK_CAPTURE(unpackBench, photo_into_rgb, true, 3);
BENCHMARK_CAPTURE(unpackBench, graphic_into_rgb, false, 3);

// ---- loading ----

void loadBench(benchmark::State &state, const std::string &path) {
    FltFileInfo info{};
    Bytes image;
    // An untimed first load that drops its rows: it proves the document readable and supplies the
    // dimensions for the buffer below.
    if (loadWithModule(path, nullptr, &info) != FLT_SUCCESS) {
        state.SkipWithError("the module could not load the document");
        return;
    }
    image.resize(static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * static_cast<size_t>(info.bitsPerPixel / 8));
    // Each iteration covers opening, describing and loading the document, with every row copied
    // into the same buffer, so no allocation of the image is timed.
    for (auto _ : state) benchmark::DoNotOptimize(loadWithModule(path, image.data()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
    state.counters["file_MiB"] = static_cast<double>(fileSize(path)) / (1 << 20);
}

// What no reader can beat: the file's bytes read once, the image copied once.
void floorBench(benchmark::State &state, const std::string &path) {
    FltFileInfo info{};
    loadWithModule(path, nullptr, &info);
    const size_t imageSize = static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * static_cast<size_t>(info.bitsPerPixel / 8);
    // Constructing the vectors writes to both of them, so their memory is already in place before
    // timing starts. The first plays the part of the decoder's output.
    Bytes decoded(imageSize, 1), image(imageSize);
    Bytes file(static_cast<size_t>(fileSize(path)));
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(file.data(), 1, file.size(), f));
        std::fclose(f);
        std::memcpy(image.data(), decoded.data(), imageSize);
        benchmark::DoNotOptimize(image.data());
    }
    // The rate is per byte of decoded image, as in loadBench, though the loop also reads the file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(imageSize));
}

#if PSD_BENCH_STB
void stbBench(benchmark::State &state, const std::string &path) {
    int64_t imageSize = 0;
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        // The last argument asks for three channels whatever the file holds, hence the 3 rather
        // than n in the size below. stb_image allocates its result, so allocating and freeing are
        // part of this time, unlike in loadBench.
        stbi_uc *pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
        if (pixels == nullptr) {
            state.SkipWithError("stb_image could not load the document");
            return;
        }
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
        imageSize = int64_t{w} * h * 3;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * imageSize);
}
#endif

// ---- saving ----

void saveBench(benchmark::State &state, int channels, bool photo) {
    const Picture p = makePicture(4096, 4096, channels, photo);
    std::system(("mkdir -p " + kDir).c_str());
    // The letter keeps grey and indexed apart, as both have one channel: saved_1p.psd and
    // saved_1g.psd.
    const std::string path = kDir + "/saved_" + std::to_string(channels) + (photo ? "p" : "g") + ".psd";
    FltPalette ramp = krnPaletteCreateGray(8);
    for (auto _ : state) {
        // A fresh file each time, for this writer and for ImageMagick alike:
        // rewriting a truncated file makes some file systems flush at close.
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(saveWithModule(p, path, ramp));
    }
    krnPaletteFree(ramp);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.interleaved.size()));
    state.counters["file_MiB"] = static_cast<double>(fileSize(path)) / (1 << 20);
    state.counters["merged_image_MiB"] = static_cast<double>(mergedImageBytes(path)) / (1 << 20);
}

// ImageMagick writing an RLE document of the same picture, from a PPM.
void imageMagickSaveBench(benchmark::State &state) {
    if (!haveImageMagick()) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    const Picture p = makePicture(4096, 4096, 3, true);
    std::system(("mkdir -p " + kDir).c_str());
    // Shares its name with the PPM that rgbDocument writes; both come from the same makePicture
    // arguments, so either may create it.
    const std::string ppm = writePpm(p, "rgb_4096x4096");
    const std::string out = kDir + "/imagemagick_saved.psd";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(out.c_str());
        state.ResumeTiming();
        // The time includes starting a shell and convert and reading the PPM, none of which
        // saveBench pays for.
        if (std::system(("/usr/bin/convert " + ppm + " -compress RLE " + out).c_str()) != 0) {
            state.SkipWithError("convert failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.interleaved.size()));
    state.counters["file_MiB"] = static_cast<double>(fileSize(out)) / (1 << 20);
    state.counters["merged_image_MiB"] = static_cast<double>(mergedImageBytes(out)) / (1 << 20);
}

// ---- memory ----

// The largest resident size of a child process that loads the document and
// drops its rows: what the module itself holds, beside the program.
double peakLoadKiB(const std::string &path) {
    // A child gets a peak figure of its own, and wait4 reports that child alone. _exit skips exit
    // handlers and the flushing of output buffers inherited from the parent. Linux gives ru_maxrss
    // in KiB; -1 marks a failed load.
    const pid_t child = fork();
    if (child == 0) _exit(loadWithModule(path, nullptr) == FLT_SUCCESS ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? static_cast<double>(usage.ru_maxrss) : -1.0;
}

void peakMemoryBench(benchmark::State &state) {
    // Both documents are made before either is measured, so building the tall one cannot raise
    // only one of the peaks. Decoded they take 12 and 192 MiB: a reader that held the whole image
    // would show a difference near 180 MiB.
    const std::string shortDoc = moduleDocument("rgb_4096x1024", 4096, 1024, 3, true);
    const std::string tallDoc = moduleDocument("rgb_4096x16384", 4096, 16384, 3, true);
    double shortPeak = 0, tallPeak = 0;
    for (auto _ : state) {
        shortPeak = peakLoadKiB(shortDoc);
        tallPeak = peakLoadKiB(tallDoc);
    }
    state.counters["peak_KiB_1024_rows"] = shortPeak;
    state.counters["peak_KiB_16384_rows"] = tallPeak;
    state.counters["difference_KiB"] = tallPeak - shortPeak;
}

void registerDocumentBenchmarks() {
    // Documents are created during registration, so a first run spends time here even when a
    // filter selects other benchmarks.
    const std::string rgb = rgbDocument();
    // Two seconds each: on a shared machine shorter runs scatter widely.
    benchmark::RegisterBenchmark("load/rgb_4096x4096_rle", loadBench, rgb)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("floor/rgb_4096x4096_rle", floorBench, rgb)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#if PSD_BENCH_STB
    benchmark::RegisterBenchmark("stb_image/rgb_4096x4096_rle", stbBench, rgb)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif
    const std::string grey = moduleDocument("grey_4096x4096", 4096, 4096, 1, true);
    const std::string indexed = moduleDocument("indexed_4096x4096", 4096, 4096, 1, false);
    const std::string wide = moduleDocument("rgb_8192x4096", 8192, 4096, 3, true);
    benchmark::RegisterBenchmark("load/grey_4096x4096_rle", loadBench, grey)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load/indexed_4096x4096_rle", loadBench, indexed)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load/rgb_8192x4096_rle", loadBench, wide)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save/rgb_4096x4096", saveBench, 3, true)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("save/grey_4096x4096", saveBench, 1, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save/indexed_4096x4096", saveBench, 1, false)->Unit(benchmark::kMillisecond);
    // The work happens in a child process, whose CPU time this process is not charged for, so wall
    // time must drive the measurement. Three iterations bound the cost.
    benchmark::RegisterBenchmark("imagemagick_save/rgb_4096x4096", imageMagickSaveBench)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("memory/load_peak_by_height", peakMemoryBench)->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char **argv) {
    // Takes the library's own flags out of argv; it must precede the run, which obeys them.
    benchmark::Initialize(&argc, argv);
    registerDocumentBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
