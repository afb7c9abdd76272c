// The calls of the unreleased 1.0 header, whose records had no size field:
// a host built against it binds to these through their symbol version,
// PSDHOST_1, and keeps working; hosts built since bind to PSDHOST_1.1.
// Windows has no symbol versions: its promise starts at 1.1.
#if defined(__ELF__)

#include <algorithm>
#include <cstring>

#include "host/c_api/psdhost.h"

namespace {

// Neither this record nor Document10 tells its length, so field order, types and array lengths
// have to stay as 1.0 hosts compiled them; a field added here would be written past the end of the
// host's memory.
struct Limits10 {
    uint64_t max_pixels;
    int32_t allow_oversize;
};

struct Document10 {
    int32_t width, height;
    int32_t kind;
    int32_t channels;
    int32_t bits_per_channel;
    char colour_mode[32];
    int32_t compressed;
    int32_t transparency;
    int32_t has_composite;
    int32_t palette_size;
    uint8_t palette[768];
    char notes[512];
};

// The size given is that of the whole current record, so limitsFrom looks at the fourth field too
// and finds null, which keeps the default CMYK choice.
PsdhostLimits limitsOf(const Limits10 &old) {
    PsdhostLimits l{sizeof l, old.max_pixels, old.allow_oversize, nullptr};
    return l;
}

// Goes field by field because the current record carries a size the old one lacks. The lengths
// copied are those of the old arrays, so the current arrays must be at least as long.
void copyInto(Document10 &old, const PsdhostDocument &d) {
    old.width = d.width;
    old.height = d.height;
    old.kind = d.kind;
    old.channels = d.channels;
    old.bits_per_channel = d.bits_per_channel;
    std::memcpy(old.colour_mode, d.colour_mode, sizeof old.colour_mode);
    old.compressed = d.compressed;
    old.transparency = d.transparency;
    old.has_composite = d.has_composite;
    old.palette_size = d.palette_size;
    std::memcpy(old.palette, d.palette, sizeof old.palette);
    std::memcpy(old.notes, d.notes, sizeof old.notes);
}

// The description, handed over in the old record before the first block
// as well as at the end, as 1.0 did.
struct Relay {
    PsdhostRowsCallback rows;
    void *user;
    const PsdhostDocument *described;
    Document10 *old;
};

int relayRows(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t rowBytes) {
    auto &r = *static_cast<Relay *>(user);
    // The copy comes before the host's callback runs, so that the callback can already use the
    // width and kind; blocks that start below row 0 skip it.
    if (r.old != nullptr && first == 0) copyInto(*r.old, *r.described);
    return r.rows(r.user, rows, first, count, rowBytes);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void compat_default_limits_1_0(Limits10 *limits) {
    if (limits == nullptr) return;
    // Without its size set, psdhost_default_limits would leave the record alone and the host would
    // get these zeros as its limits.
    PsdhostLimits l{sizeof l, 0, 0, nullptr};
    psdhost_default_limits(&l);
    limits->max_pixels = l.max_pixels;
    limits->allow_oversize = l.allow_oversize;
}

__attribute__((visibility("default"))) int32_t compat_describe_1_0(PsdhostLibrary *library, const char *path,
                                                                  const Limits10 *limits, Document10 *out, char *why,
                                                                  size_t whySize) {
    // For null limits this zeroed record is only a filler: the call below gets null and so the
    // defaults, while a size of 0 passed on would be refused.
    const PsdhostLimits l = limits != nullptr ? limitsOf(*limits) : PsdhostLimits{0, 0, 0, nullptr};
    PsdhostDocument d{};
    d.size = sizeof d;
    const int32_t status = psdhost_describe(library, path, limits != nullptr ? &l : nullptr, out != nullptr ? &d : nullptr,
                                            why, whySize);
    // Copied whatever the status: after a refused argument the local record is still zero, so the
    // host's record is cleared too.
    if (out != nullptr) copyInto(*out, d);
    return status;
}

// 1.0 took any block size (below 1 as 1) and ignored flags it did not know.
__attribute__((visibility("default"))) int32_t compat_read_1_0(PsdhostLibrary *library, const char *path,
                                                              const Limits10 *limits, uint32_t flags,
                                                              int32_t blockRows, PsdhostRowsCallback rows, void *user,
                                                              Document10 *described, char *why, size_t whySize) {
    const PsdhostLimits l = limits != nullptr ? limitsOf(*limits) : PsdhostLimits{0, 0, 0, nullptr};
    PsdhostDocument d{};
    d.size = sizeof d;
    // The relay points at the local record, so both have to live until psdhost_read returns.
    Relay relay{rows, user, &d, described};
    // A null callback is passed on as null for psdhost_read to refuse; relayRows in its place
    // would pass that test and then call through null.
    const int32_t status =
        psdhost_read(library, path, limits != nullptr ? &l : nullptr, flags & (PSDHOST_READ_RGB | PSDHOST_READ_KEEP_MATTE),
                     std::max(1, blockRows), rows != nullptr ? relayRows : nullptr, &relay, &d, why, whySize);
    if (described != nullptr) copyInto(*described, d);
    return status;
}

__attribute__((visibility("default"))) int32_t compat_write_1_0(PsdhostLibrary *library, const char *path,
                                                               int32_t width, int32_t height, int32_t kind,
                                                               const uint8_t *palette, int32_t paletteSize,
                                                               PsdhostRowCallback row, void *user, char *why,
                                                               size_t whySize) {
    return psdhost_write(library, path, nullptr, width, height, kind, palette, paletteSize, row, user, why, whySize);
}

}  // extern "C"

// A single @ makes a version that new links do not pick, so only hosts already bound to it reach
// these functions. The directives name plain symbols, which is why the functions need C linkage.
__asm__(".symver compat_default_limits_1_0, psdhost_default_limits@PSDHOST_1");
__asm__(".symver compat_describe_1_0, psdhost_describe@PSDHOST_1");
__asm__(".symver compat_read_1_0, psdhost_read@PSDHOST_1");
__asm__(".symver compat_write_1_0, psdhost_write@PSDHOST_1");

#endif
