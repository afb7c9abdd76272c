// The C interface as the JavaScript package calls it. JavaScript hands a
// document over as a file of the module's in-memory file system (its own
// bytes, not a copy) and gets back a result: a status, the library's line
// or the description as JSON, and pixels in the module's memory, which the
// caller may take and later free.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "description_json.h"
#include "psdhost.h"
#include "rgba_rows.h"

namespace {

struct WebResult {
    int32_t status = PSDHOST_OK;
    std::string text;  // the description (JSON) when status is OK, else the library's line
    std::vector<uint8_t> profile;
    uint8_t *pixels = nullptr;  // malloc's, which JavaScript frees once it takes them
    size_t bytes = 0;
};

// Options of a decode, as the JavaScript side sets them.
constexpr uint32_t kSixteenBits = 1, kKeepMatte = 2, kSrgb = 4, kFromLayers = 8, kWithMask = 16, kToJavaScript = 32;
constexpr size_t kProfileRoom = 64 * 1024;
constexpr int32_t kBlockRows = 16;

// Loaded once: the linked filter needs no file, and a loaded library holds
// nothing a call changes.
PsdhostLibrary *library(std::string &why) {
    static char loadWhy[256] = "";
    static PsdhostLibrary *const loaded = psdhost_load(nullptr, loadWhy, sizeof loadWhy);
    why = loadWhy;
    return loaded;
}

PsdhostLimits limitsOf(double maxPixels, int32_t allowOversize) {
    PsdhostLimits limits{};
    limits.size = sizeof limits;
    psdhost_default_limits(&limits);
    if (maxPixels >= 0) limits.max_pixels = uint64_t(maxPixels);
    limits.allow_oversize = allowOversize;
    return limits;
}

PsdhostDocument describedWithRoom(WebResult &r) {
    PsdhostDocument d{};
    d.size = sizeof d;
    r.profile.assign(kProfileRoom, 0);
    d.profile = r.profile.data();
    d.profile_capacity = uint32_t(r.profile.size());
    return d;
}

// The profile's bytes, described again with room for all of it where the
// first room was too small.
void keepProfile(PsdhostLibrary *lib, const char *path, const PsdhostLimits &limits, const PsdhostDocument &d,
                 WebResult &r) {
    if (d.profile_size > d.profile_capacity) {
        PsdhostDocument again{};
        again.size = sizeof again;
        r.profile.assign(d.profile_size, 0);
        again.profile = r.profile.data();
        again.profile_capacity = d.profile_size;
        char why[512];
        if (psdhost_describe(lib, path, &limits, &again, why, sizeof why) != PSDHOST_OK ||
            again.profile_size != r.profile.size())
            r.profile.clear();
        return;
    }
    r.profile.resize(d.profile_size);
}

WebResult *refused(WebResult *r, int32_t status, const std::string &why) {
    r->status = status;
    r->text = why;
    return r;
}

// A call's result, and the library it uses; where that cannot be loaded,
// lib stays null and the result says why.
WebResult *resultFor(PsdhostLibrary *&lib) {
    auto *r = new WebResult;
    std::string why;
    lib = library(why);
    return lib != nullptr ? r : refused(r, PSDHOST_NO_FILTER, why);
}

// Rows handed to JavaScript a block at a time, as RGBA of rowBytes a row,
// into the picture it keeps (made at the first block, of width and
// height); 0 when it cannot take them.
EM_JS(int, psdweb_hand_rows, (const uint8_t *rgba, int32_t first, int32_t count, double rowBytes, int32_t width,
                              int32_t height),
      { return Module["psdwebTakeRows"](rgba, first, count, rowBytes, width, height); });

// Rows made RGBA, 8 or 16 bits a sample: gathered into one picture in the
// module's memory, or handed to JavaScript block by block, so that the
// module's memory holds a block and JavaScript the one picture.
struct Picture {
    const PsdhostDocument *described = nullptr;
    bool sixteen = false, toJavaScript = false;
    uint8_t *pixels = nullptr;
    size_t bytes = 0, rowBytes = 0;
    std::vector<uint8_t> block;
    int32_t failure = PSDHOST_OK;  // why the rows were stopped
};

bool made(Picture &p) {
    const PsdhostDocument &d = *p.described;
    p.bytes = psdweb::rgbaBytes(d.width, d.height, p.sixteen ? 16 : 8);
    if (p.bytes == 0) return false;
    p.rowBytes = p.bytes / size_t(d.height);
    if (p.toJavaScript) return true;
    p.pixels = static_cast<uint8_t *>(std::malloc(p.bytes));
    return p.pixels != nullptr;
}

int takeRows(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t rowBytes) {
    Picture &p = *static_cast<Picture *>(user);
    const PsdhostDocument &d = *p.described;
    if (p.bytes == 0 && !made(p)) return p.failure = PSDHOST_NO_MEMORY, 0;
    if (p.toJavaScript) p.block.resize(size_t(count) * p.rowBytes);
    // The library delivers the rows it described: first + count within the height.
    uint8_t *into = p.toJavaScript ? p.block.data() : p.pixels + size_t(first) * p.rowBytes;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *row = rows + size_t(i) * rowBytes;
        uint8_t *out = into + size_t(i) * p.rowBytes;
        const bool done = p.sixteen ? psdweb::rgba16Row(d.kind, row, d.width, d.palette, reinterpret_cast<uint16_t *>(out))
                                    : psdweb::rgba8Row(d.kind, row, d.width, out);
        if (!done) return p.failure = PSDHOST_UNSUPPORTED, 0;
    }
    if (p.toJavaScript && !psdweb_hand_rows(into, first, count, double(p.rowBytes), d.width, d.height))
        return p.failure = PSDHOST_NO_MEMORY, 0;
    return 1;
}

uint32_t readFlagsOf(uint32_t options) {
    // 8 bits: the library's RGB, its rule for 16-bit samples; 16 bits: the
    // document's own kind; transparency of every depth in both.
    uint32_t flags = PSDHOST_READ_ALPHA16 | ((options & kSixteenBits) ? 0u : PSDHOST_READ_RGB);
    if (options & kKeepMatte) flags |= PSDHOST_READ_KEEP_MATTE;
    if (options & kSrgb) flags |= PSDHOST_READ_SRGB;
    if (options & kFromLayers) flags |= PSDHOST_READ_FROM_LAYERS;
    if (options & kWithMask) flags |= PSDHOST_READ_WITH_MASK;
    return flags;
}

// A read of the merged image (layer < 0) or of one layer into one picture.
WebResult *decodeWith(const char *path, int32_t layer, double maxPixels, int32_t allowOversize, uint32_t options) {
    PsdhostLibrary *lib = nullptr;
    WebResult *r = resultFor(lib);
    if (lib == nullptr) return r;
    const PsdhostLimits limits = limitsOf(maxPixels, allowOversize);
    PsdhostDocument d = describedWithRoom(*r);
    Picture picture;
    picture.described = &d;
    picture.sixteen = (options & kSixteenBits) != 0;
    picture.toJavaScript = (options & kToJavaScript) != 0;
    char line[1024] = "";
    const uint32_t flags = readFlagsOf(options);
    PsdhostSource source{sizeof source, path, nullptr, 0, nullptr, nullptr};
    const int32_t status =
        layer < 0 ? psdhost_read_source(lib, &source, &limits, flags, kBlockRows, takeRows, &picture, &d, line, sizeof line)
                  : psdhost_read_layer(lib, &source, &limits, layer, flags, kBlockRows, takeRows, &picture, &d, line,
                                       sizeof line);
    if (picture.failure != PSDHOST_OK) {
        std::free(picture.pixels);
        return refused(r, picture.failure, picture.failure == PSDHOST_NO_MEMORY ? "out of memory for the picture"
                                                                               : "rows of a kind this package does not convert");
    }
    if (status != PSDHOST_OK) {
        std::free(picture.pixels);
        return refused(r, status, line);
    }
    if (layer < 0) keepProfile(lib, path, limits, d, *r);
    r->text = psdweb::documentJson(d);
    r->pixels = picture.pixels;
    r->bytes = picture.bytes;
    return r;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE WebResult *psdweb_describe(const char *path, double maxPixels, int32_t allowOversize) {
    PsdhostLibrary *lib = nullptr;
    WebResult *r = resultFor(lib);
    if (lib == nullptr) return r;
    const PsdhostLimits limits = limitsOf(maxPixels, allowOversize);
    PsdhostDocument d = describedWithRoom(*r);
    char line[1024] = "";
    r->status = psdhost_describe(lib, path, &limits, &d, line, sizeof line);
    keepProfile(lib, path, limits, d, *r);
    // A refusal's description says what could be read, and its line why.
    r->text = r->status == PSDHOST_OK ? psdweb::documentJson(d) : std::string(line);
    return r;
}

EMSCRIPTEN_KEEPALIVE WebResult *psdweb_decode(const char *path, double maxPixels, int32_t allowOversize,
                                              uint32_t options) {
    return decodeWith(path, -1, maxPixels, allowOversize, options);
}

EMSCRIPTEN_KEEPALIVE WebResult *psdweb_decode_layer(const char *path, int32_t index, double maxPixels,
                                                    int32_t allowOversize, uint32_t options) {
    if (index < 0) return refused(new WebResult, PSDHOST_BAD_ARGUMENT, "no layer has a negative index");
    return decodeWith(path, index, maxPixels, allowOversize, options & ~kFromLayers);
}

EMSCRIPTEN_KEEPALIVE WebResult *psdweb_layers(const char *path) {
    PsdhostLibrary *lib = nullptr;
    WebResult *r = resultFor(lib);
    if (lib == nullptr) return r;
    PsdhostSource source{sizeof source, path, nullptr, 0, nullptr, nullptr};
    std::vector<PsdhostLayer> layers(1);
    layers[0].size = sizeof(PsdhostLayer);
    int32_t count = 0;
    char line[1024] = "";
    for (;;) {
        r->status = psdhost_layers(lib, &source, 0, layers.data(), int32_t(layers.size()), &count, line, sizeof line);
        if (r->status != PSDHOST_OK || count <= int32_t(layers.size())) break;
        layers.assign(size_t(count), PsdhostLayer{});
        layers[0].size = sizeof(PsdhostLayer);
    }
    if (r->status != PSDHOST_OK) return refused(r, r->status, line);
    // A damaged section gives the layers before the damage and why it stopped.
    r->text = psdweb::layersJson(layers.data(), count, line);
    return r;
}

EMSCRIPTEN_KEEPALIVE WebResult *psdweb_to_png(const char *path, const char *png, double maxPixels,
                                              int32_t allowOversize, uint32_t options) {
    PsdhostLibrary *lib = nullptr;
    WebResult *r = resultFor(lib);
    if (lib == nullptr) return r;
    const PsdhostLimits limits = limitsOf(maxPixels, allowOversize);
    uint32_t flags = 0;
    if (options & kKeepMatte) flags |= PSDHOST_READ_KEEP_MATTE;
    if (options & kSrgb) flags |= PSDHOST_READ_SRGB;
    char line[1024] = "";
    r->status = psdhost_write_png(lib, path, png, &limits, flags, 1, line, sizeof line);
    r->text = line;
    return r;
}

// Where the library looks for the default CMYK press profile.
EMSCRIPTEN_KEEPALIVE const char *psdweb_press_profile() { return PSD_CMYK_PRESS_PROFILE; }
EMSCRIPTEN_KEEPALIVE int32_t psdweb_status(const WebResult *r) { return r->status; }
EMSCRIPTEN_KEEPALIVE const char *psdweb_text(const WebResult *r) { return r->text.c_str(); }
EMSCRIPTEN_KEEPALIVE const uint8_t *psdweb_profile(const WebResult *r) { return r->profile.data(); }
EMSCRIPTEN_KEEPALIVE double psdweb_profile_size(const WebResult *r) { return double(r->profile.size()); }
EMSCRIPTEN_KEEPALIVE uint8_t *psdweb_pixels(const WebResult *r) { return r->pixels; }
EMSCRIPTEN_KEEPALIVE double psdweb_pixel_bytes(const WebResult *r) { return double(r->bytes); }
// The pixels become the caller's, to free with free(); the result keeps none.
EMSCRIPTEN_KEEPALIVE void psdweb_release_keeping_pixels(WebResult *r) { delete r; }
EMSCRIPTEN_KEEPALIVE void psdweb_release(WebResult *r) {
    if (r == nullptr) return;
    std::free(r->pixels);
    delete r;
}

}  // extern "C"
