// The exported calls: each catches everything, so no exception crosses
// into a C caller, and turns results into statuses, records and one line
// of text. On ELF systems, the calls whose form changed since 1.0
// (psdhost_default_limits, psdhost_describe, psdhost_read, psdhost_write)
// are the default version, PSDHOST_1.1, of their names (psdhost.map);
// their 1.0 forms are in c_interface_1_0.cpp.
#include <cstring>
#include <memory>

#include "host/c_api/c_records.h"
#include "host/c_api/layer_calls.h"
#include "host/c_api/read_calls.h"
#include "host/c_api/write_calls.h"

using namespace psdhost;

extern "C" {

const char *psdhost_version(void) { return PSDHOST_VERSION_STRING; }

// The table lookup gives null for a number it does not know, so the caller gets a fixed text and
// never a null pointer.
const char *psdhost_status_text(int32_t status) {
    const RefusalText *text = refusalText(status);
    return text != nullptr ? text->meaning : "an unknown status";
}

void psdhost_default_limits(PsdhostLimits *limits) {
    // The caller has to set the size first. With no status to return, a record too small for
    // allow_oversize is left untouched without a word.
    if (limits == nullptr || limits->size < offsetof(PsdhostLimits, allow_oversize) + sizeof limits->allow_oversize)
        return;
    const Limits l;
    limits->max_pixels = l.maxPixels;
    limits->allow_oversize = l.allowOversize ? 1 : 0;
    // Written only when the record reaches this far, because a host with the shorter record has
    // other memory here.
    if (limits->size >= offsetof(PsdhostLimits, cmyk_profile) + sizeof limits->cmyk_profile) limits->cmyk_profile = nullptr;
}

// On success the caller owns the handle and gives it back through psdhost_unload; on failure the
// result is null and the reason is in why.
PsdhostLibrary *psdhost_load(const char *filterPath, char *why, size_t whySize) {
    try {
        // Held by a unique_ptr until loading has succeeded, so a refusal or an exception frees the
        // half-made library.
        auto library = std::make_unique<PsdhostLibrary>();
        std::string reason;
        if (!loadFilterLibrary(filterPath != nullptr ? filterPath : "", library->filter, reason)) {
            say(reason, why, whySize);
            return nullptr;
        }
        // Clears the caller's line, so that text from an earlier failed call does not stay beside
        // a success.
        say("", why, whySize);
        return library.release();
    } catch (...) {
        say("out of memory", why, whySize);
        return nullptr;
    }
}

// Deleting null does nothing, so a failed load may be unloaded too. Paths obtained from this
// handle end with it.
void psdhost_unload(PsdhostLibrary *library) { delete library; }

// The text belongs to the library: the pointer must not be freed, nor used after psdhost_unload.
const char *psdhost_filter_path(const PsdhostLibrary *library) {
    return library != nullptr ? library->filter.filterPath.c_str() : "";
}

const char *psdhost_kernel_path(const PsdhostLibrary *library) {
    return library != nullptr ? library->filter.kernelPath.c_str() : "";
}

int32_t psdhost_describe(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits,
                         PsdhostDocument *out, char *why, size_t whySize) {
    // Unlike in the read calls, the record is required here, since it is the only result.
    if (library == nullptr || path == nullptr || out == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, path or record", why, whySize);
    Limits l;
    // Both sizes are checked before the document is opened, because fill relies on the record
    // being large enough.
    if (!limitsFrom(limits, l) || !fitsDocument(out))
        return fail(PSDHOST_BAD_ARGUMENT, "a record whose size is too small for this library", why, whySize);
    return guarded(why, whySize, [&]() -> int32_t {
        // A description does no pixel work: transparent colours are not examined.
        DocumentPipeline pipeline(library->filter, path);
        const bool opened = pipeline.open(openChoices(l, 0, Reach::Description, false));
        RowFormat rows = ownKindOf(pipeline.description(), 0);
        // The fill takes its palette from the row format, so the description's palette has to be
        // put there first.
        rows.palette = pipeline.description().palette;
        // Filled before the result of open is looked at, so a refused document still reports what
        // was learned of it, such as which limit it hit.
        fill(*out, pipeline.opened(), rows, 0);
        if (!opened) return failedAs(pipeline.failure(), why, whySize);
        say("", why, whySize);
        return PSDHOST_OK;
    });
}

int32_t psdhost_read(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits, uint32_t flags,
                     int32_t blockRows, PsdhostRowsCallback rows, void *user, PsdhostDocument *described, char *why,
                     size_t whySize) {
    // Only the pointers the call cannot do without are tested here. A null record is allowed
    // through, and limits, flags and block size go on to readInBlocks as they came.
    if (library == nullptr || path == nullptr || rows == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, path or row callback", why, whySize);
    // The callback runs inside the guard as well, so a C++ exception thrown by it also ends as
    // PSDHOST_NO_MEMORY with a line of text.
    return guarded(why, whySize, [&] {
        return psdhost::readInBlocks(*library, path, limits, flags, blockRows, rows, user, described, why, whySize);
    });
}

int32_t psdhost_write(PsdhostLibrary *library, const char *path, const PsdhostLimits *limits, int32_t width,
                      int32_t height, int32_t kind, const uint8_t *palette, int32_t paletteSize, PsdhostRowCallback row,
                      void *user, char *why, size_t whySize) {
    // The palette, its size and the kind are not looked at here; they go on to psdhost::write as
    // given.
    if (library == nullptr || path == nullptr || row == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, path or row callback", why, whySize);
    return guarded(why, whySize, [&] {
        return psdhost::write(*library, path, limits, width, height, kind, palette, paletteSize, row, user, why,
                              whySize);
    });
}

}  // extern "C"

int32_t psdhost_describe_source(PsdhostLibrary *library, const PsdhostSource *source, const PsdhostLimits *limits,
                                PsdhostDocument *out, char *why, size_t whySize) {
    if (library == nullptr || source == nullptr || out == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, source or record", why, whySize);
    // The path is good only while withPathOf holds the source, so the whole description has to be
    // made inside this lambda. The limits are read twice, once for opening the source and once by
    // psdhost_describe.
    return withPathOf(*library, *source, limits, why, whySize, [&](const std::string &path) {
        return psdhost_describe(library, path.c_str(), limits, out, why, whySize);
    });
}

int32_t psdhost_write_png(PsdhostLibrary *library, const char *document, const char *png, const PsdhostLimits *limits,
                          uint32_t flags, uint32_t threads, char *why, size_t whySize) {
    // Both ends are file paths, so this call needs no withPathOf and sets up its own guard.
    if (library == nullptr || document == nullptr || png == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, document or PNG path", why, whySize);
    return guarded(why, whySize, [&] { return psdhost::writePng(*library, document, png, limits, flags, threads, why, whySize); });
}

int32_t psdhost_read_source(PsdhostLibrary *library, const PsdhostSource *source, const PsdhostLimits *limits,
                            uint32_t flags, int32_t blockRows, PsdhostRowsCallback rows, void *user,
                            PsdhostDocument *described, char *why, size_t whySize) {
    if (library == nullptr || source == nullptr || rows == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, source or row callback", why, whySize);
    // Calls readInBlocks directly and not through psdhost_read, because withPathOf already guards
    // the call.
    return withPathOf(*library, *source, limits, why, whySize, [&](const std::string &path) {
        return psdhost::readInBlocks(*library, path.c_str(), limits, flags, blockRows, rows, user, described, why,
                                     whySize);
    });
}

// Takes a place callback where the block reads take a row callback and a block size, and hands it
// to readInPlace.
int32_t psdhost_read_into(PsdhostLibrary *library, const PsdhostSource *source, const PsdhostLimits *limits,
                          uint32_t flags, PsdhostRowPlace place, void *user, PsdhostDocument *described, char *why,
                          size_t whySize) {
    if (library == nullptr || source == nullptr || place == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, source or row place", why, whySize);
    return withPathOf(*library, *source, limits, why, whySize, [&](const std::string &path) {
        return psdhost::readInPlace(*library, path.c_str(), limits, flags, place, user, described, why, whySize);
    });
}

int32_t psdhost_layers(PsdhostLibrary *library, const PsdhostSource *source, uint32_t flags, PsdhostLayer *layers,
                       int32_t capacity, int32_t *count, char *why, size_t whySize) {
    // The layers pointer may be null here: with a capacity of 0 the call serves to learn the
    // count, and listLayers refuses null for any larger capacity.
    if (library == nullptr || source == nullptr || count == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, source or count", why, whySize);
    *count = 0;
    // There is no limits parameter, so the null makes withPathOf open the source under the default
    // limits. The count was set to 0 before this, so it is defined even if the source cannot be
    // opened.
    return withPathOf(*library, *source, nullptr, why, whySize, [&](const std::string &path) {
        return psdhost::listLayers(path.c_str(), flags, layers, capacity, count, why, whySize);
    });
}

int32_t psdhost_read_layer(PsdhostLibrary *library, const PsdhostSource *source, const PsdhostLimits *limits,
                           int32_t index, uint32_t flags, int32_t blockRows, PsdhostRowsCallback rows, void *user,
                           PsdhostDocument *described, char *why, size_t whySize) {
    if (library == nullptr || source == nullptr || rows == nullptr)
        return fail(PSDHOST_BAD_ARGUMENT, "no library, source or row callback", why, whySize);
    // The index and block size are checked in readLayer, so a bad one is refused only after the
    // source has been given a path.
    return withPathOf(*library, *source, limits, why, whySize, [&](const std::string &path) {
        return psdhost::readLayer(*library, path.c_str(), limits, index, flags, blockRows, rows, user, described, why,
                                  whySize);
    });
}
