// A gdk-pixbuf loader module for Photoshop documents, on the host library:
// RGB, or RGBA without the white matte where there is transparency; grey,
// bitmap and indexed documents as RGB; 16-bit grey reduced to 8 bits. When
// the caller asks for a smaller picture (thumbnailers do), rows are scaled
// down as they arrive, so memory holds the small picture and a row, and
// their colours are converted to sRGB from the document's profile. An
// incremental load keeps the chunks in a temporary file, since the filter
// opens documents by name, and decodes it when the last chunk is in; the
// file is unlinked as soon as it is made and read through its descriptor,
// so that nothing of it outlives the process, however it ends.
// The module interface is gdk-pixbuf's backend part, declared only so.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "host/rows/box_scaler.h"
#include "psdhost.h"

namespace {

PsdhostLibrary *library(std::string &why) {
    // Loaded once, on first use, for every thread; read-only afterwards.
    static char reason[512];
    static PsdhostLibrary *loaded = psdhost_load(nullptr, reason, sizeof reason);
    if (loaded == nullptr) why = std::string("cannot load the Photoshop document filter: ") + reason;
    return loaded;
}

GdkPixbufError errorOf(int32_t status) {
    switch (status) {
    case PSDHOST_NOT_A_DOCUMENT: return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    case PSDHOST_LARGE_DOCUMENT:
    case PSDHOST_COLOUR_MODE:
    case PSDHOST_UNSUPPORTED: return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    case PSDHOST_NO_MEMORY: return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    case PSDHOST_DAMAGED: return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    default: return GDK_PIXBUF_ERROR_FAILED;
    }
}

gboolean fail(GError **error, GdkPixbufError code, const std::string &why) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, why.c_str());
    return FALSE;
}

struct Callbacks {
    GdkPixbufModuleSizeFunc size = nullptr;
    GdkPixbufModulePreparedFunc prepared = nullptr;
    GdkPixbufModuleUpdatedFunc updated = nullptr;
    gpointer user = nullptr;
};

// One decode: rows into the picture, scaled down when it is smaller.
struct Decode {
    GdkPixbuf *picture = nullptr;
    const Callbacks *callbacks = nullptr;
    std::unique_ptr<psdhost::BoxScaler> scaler;
    size_t sourceRowBytes = 0;  // the described document's rows, as picture and scaler take them
    int32_t sourceHeight = 0;
    int32_t updatedFrom = 0;    // the first row not yet reported as updated
    int32_t rowsTaken = 0;      // rows delivered, in order from the top

    bool revisited = false;     // the library came back to rows it had put in the picture

    guchar *rowOf(int32_t y) const {
        return gdk_pixbuf_get_pixels(picture) + static_cast<size_t>(y) * static_cast<size_t>(gdk_pixbuf_get_rowstride(picture));
    }
    void place(int32_t y, const uint8_t *row) {
        const int channels = gdk_pixbuf_get_n_channels(picture);
        const size_t bytes = static_cast<size_t>(gdk_pixbuf_get_width(picture)) * static_cast<size_t>(channels);
        std::memcpy(rowOf(y), row, bytes);
    }
    void report(int32_t upTo) {
        if (callbacks->updated != nullptr && upTo > updatedFrom)
            callbacks->updated(picture, 0, updatedFrom, gdk_pixbuf_get_width(picture), upTo - updatedFrom, callbacks->user);
        updatedFrom = upTo;
    }
};

// A picture of the document's own size takes the rows where they stay, so
// that the library may come back to them: a matted document is then loaded
// once, and its white taken out in place at the end. Rows come in order
// first; each one placed says the rows above it are whole.
uint8_t *placeInPicture(void *user, int32_t y, size_t rowBytes) {
    auto &d = *static_cast<Decode *>(user);
    if (rowBytes != d.sourceRowBytes || y < 0 || y >= d.sourceHeight || y > d.rowsTaken) return nullptr;
    if (y == d.rowsTaken) {
        d.report(y);
        d.rowsTaken = y + 1;
    } else {
        d.revisited = true;
    }
    return d.rowOf(y);
}

int takeRows(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t rowBytes) {
    auto &d = *static_cast<Decode *>(user);
    // Rows of another size or past the described height (a file changed
    // between its description and its read) stop the read: the picture
    // and the scaler take the described rows only.
    if (rowBytes != d.sourceRowBytes || first != d.rowsTaken || count > d.sourceHeight - first) return 0;
    d.rowsTaken = first + count;
    for (int32_t i = 0; i < count; ++i) {
        if (d.scaler)
            d.scaler->addRow(rows + static_cast<size_t>(i) * rowBytes);
        else
            d.place(first + i, rows + static_cast<size_t>(i) * rowBytes);
    }
    if (!d.scaler) d.report(first + count);
    return 1;
}

// The size the caller wants, at most the document's own: smaller pictures
// are made here, larger ones left to gdk-pixbuf.
bool wantedSize(const Callbacks &c, int32_t width, int32_t height, int &toWidth, int &toHeight) {
    toWidth = width;
    toHeight = height;
    if (c.size != nullptr) c.size(&toWidth, &toHeight, c.user);
    if (toWidth <= 0 || toHeight <= 0) return false;  // the caller wants no picture after all
    toWidth = std::min(toWidth, width);
    toHeight = std::min(toHeight, height);
    return true;
}

// What gdk-pixbuf's PNG loader gives a picture of its file, so that
// applications treat both alike: the profile, base64, and the resolution.
void setOptions(GdkPixbuf *picture, const PsdhostDocument &d) {
    if (d.profile_size > 0 && d.profile_size <= d.profile_capacity) {
        gchar *encoded = g_base64_encode(d.profile, d.profile_size);
        gdk_pixbuf_set_option(picture, "icc-profile", encoded);
        g_free(encoded);
    }
    if (d.resolution_x > 0 && d.resolution_y > 0) {
        gdk_pixbuf_set_option(picture, "x-dpi", std::to_string(static_cast<int>(d.resolution_x + 0.5)).c_str());
        gdk_pixbuf_set_option(picture, "y-dpi", std::to_string(static_cast<int>(d.resolution_y + 0.5)).c_str());
    }
}

GdkPixbuf *decodeFile(const char *path, const Callbacks &c, GError **error) {
    std::string why;
    PsdhostLibrary *lib = library(why);
    if (lib == nullptr) {
        fail(error, GDK_PIXBUF_ERROR_FAILED, why);
        return nullptr;
    }
    PsdhostDocument described = psdhost_record<PsdhostDocument>();
    // Room for every profile the library keeps; only the pages a profile
    // is copied to are used.
    constexpr uint32_t kProfileRoom = 16u << 20;
    const std::unique_ptr<uint8_t[]> profile(new uint8_t[kProfileRoom]);
    described.profile = profile.get();
    described.profile_capacity = kProfileRoom;
    char reason[512];
    int32_t status = psdhost_describe(lib, path, nullptr, &described, reason, sizeof reason);
    if (status != PSDHOST_OK) {
        fail(error, errorOf(status), reason);
        return nullptr;
    }
    int toWidth = 0, toHeight = 0;
    if (!wantedSize(c, described.width, described.height, toWidth, toHeight)) {
        fail(error, GDK_PIXBUF_ERROR_FAILED, "no picture was wanted");
        return nullptr;
    }
    // Grey and alpha, and 16-bit transparency, come as RGBA through
    // PSDHOST_READ_RGB and PSDHOST_READ_ALPHA16.
    const int32_t kind = described.alpha16_kind;
    const bool alpha = kind == PSDHOST_RGBA || kind == PSDHOST_GREY_ALPHA || kind == PSDHOST_RGBA16 ||
                       kind == PSDHOST_GREY_ALPHA16;
    Decode d;
    d.callbacks = &c;
    d.sourceRowBytes = static_cast<size_t>(described.width) * (alpha ? 4u : 3u);
    d.sourceHeight = described.height;
    d.picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, toWidth, toHeight);
    if (d.picture == nullptr) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "no memory for the picture");
        return nullptr;
    }
    setOptions(d.picture, described);
    if (c.prepared != nullptr) c.prepared(d.picture, nullptr, c.user);
    if (toWidth != described.width || toHeight != described.height)
        d.scaler = std::make_unique<psdhost::BoxScaler>(described.width, described.height, toWidth, toHeight,
                                                          alpha ? 4 : 3, [&d](int32_t y, const uint8_t *row) {
                                                              d.place(y, row);
                                                              d.report(y + 1);
                                                          });
    // A scaled picture takes a row at a time, each handed over where the
    // library keeps it, no copy. Thumbnails are shown without colour
    // management: their colours are converted to sRGB from the document's
    // profile, and say so.
    const uint32_t flags = PSDHOST_READ_RGB | PSDHOST_READ_ALPHA16 | (d.scaler ? PSDHOST_READ_SRGB : 0u);
    PsdhostDocument delivered = psdhost_record<PsdhostDocument>();
    if (d.scaler) {
        status = psdhost_read(lib, path, nullptr, flags, 1, takeRows, &d, &delivered, reason, sizeof reason);
    } else {
        PsdhostSource source = psdhost_record<PsdhostSource>();
        source.path = path;
        status = psdhost_read_into(lib, &source, nullptr, flags, placeInPicture, &d, &delivered, reason, sizeof reason);
        d.report(d.rowsTaken);
        // Rows changed after they were first shown are shown again.
        if (d.revisited && c.updated != nullptr)
            c.updated(d.picture, 0, 0, gdk_pixbuf_get_width(d.picture), gdk_pixbuf_get_height(d.picture), c.user);
    }
    if (delivered.profile_is_srgb && !described.profile_is_srgb) gdk_pixbuf_remove_option(d.picture, "icc-profile");
    if (status != PSDHOST_OK || d.rowsTaken != d.sourceHeight) {
        g_object_unref(d.picture);
        // A read that ended early without a word of its own: the document
        // changed after its description and has fewer rows than the picture.
        if (status == PSDHOST_OK) fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the document ended before its last row");
        else fail(error, errorOf(status), reason);
        return nullptr;
    }
    return d.picture;
}

// The descriptor's own path, so that the filter opens the very file it
// names, without a copy, even once the file has no name.
std::string pathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

GdkPixbuf *loadFromFile(FILE *f, GError **error) {
    try {
        return decodeFile(pathOf(fileno(f)).c_str(), Callbacks{}, error);
    } catch (const std::bad_alloc &) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
        return nullptr;
    }
}

// An incremental load: the chunks go to a temporary file of its own, which
// has no name from the moment it is made.
struct Incremental {
    Callbacks callbacks;
    int fd = -1;
};

// A nameless temporary file in TMPDIR, or in the system's temporary folder
// where TMPDIR is missing or takes no file; -1 with the reason.
int namelessTemporary(std::string &why) {
    GError *made = nullptr;
    gchar *path = nullptr;
    int fd = g_file_open_tmp("pixbufloader-psd-XXXXXX.psd", &path, &made);
    if (fd < 0) {
        why = made != nullptr ? made->message : "cannot make a temporary file";
        g_clear_error(&made);
        g_free(path);
        path = g_strdup("/tmp/pixbufloader-psd-XXXXXX.psd");
        fd = g_mkstemp(path);
    }
    if (fd >= 0) g_unlink(path);
    g_free(path);
    return fd;
}

gpointer beginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError **error) {
    auto *load = new (std::nothrow) Incremental;
    if (load == nullptr) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
        return nullptr;
    }
    load->callbacks = Callbacks{size, prepared, updated, user};
    std::string why;
    load->fd = namelessTemporary(why);
    if (load->fd < 0) {
        fail(error, GDK_PIXBUF_ERROR_FAILED, "cannot make a temporary file: " + why);
        delete load;
        return nullptr;
    }
    return load;
}

gboolean loadIncrement(gpointer context, const guchar *bytes, guint size, GError **error) {
    auto *load = static_cast<Incremental *>(context);
    while (size > 0) {
        const ssize_t n = write(load->fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(error, GDK_PIXBUF_ERROR_FAILED, std::string("cannot keep the document: ") + g_strerror(errno));
        bytes += n;
        size -= static_cast<guint>(n);
    }
    return TRUE;
}

gboolean stopLoad(gpointer context, GError **error) {
    std::unique_ptr<Incremental> load(static_cast<Incremental *>(context));
    GdkPixbuf *picture = nullptr;
    gboolean ok = FALSE;
    try {
        if ((picture = decodeFile(pathOf(load->fd).c_str(), load->callbacks, error)) != nullptr) ok = TRUE;
    } catch (const std::bad_alloc &) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
    }
    // The picture now belongs to the caller, who was handed it as prepared.
    if (picture != nullptr) g_object_unref(picture);
    close(load->fd);
    return ok;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
    module->load = loadFromFile;
    module->begin_load = beginLoad;
    module->stop_load = stopLoad;
    module->load_increment = loadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char *>("8BPS\x01\x01"), const_cast<char *>("    z "), 100},  // version 1
        {const_cast<char *>("8BPS\x01\x02"), const_cast<char *>("    z "), 100},  // version 2, .psb
        {nullptr, nullptr, 0},
    };
    static gchar *mimeTypes[] = {const_cast<gchar *>("image/vnd.adobe.photoshop"), const_cast<gchar *>("image/psd"),
                                 const_cast<gchar *>("image/x-psd"), const_cast<gchar *>("image/photoshop"),
                                 const_cast<gchar *>("image/x-photoshop"), const_cast<gchar *>("application/photoshop"),
                                 const_cast<gchar *>("application/x-photoshop"), nullptr};
    static gchar *extensions[] = {const_cast<gchar *>("psd"), const_cast<gchar *>("psb"), nullptr};
    info->name = const_cast<gchar *>("psd");
    info->signature = signature;
    info->description = const_cast<gchar *>("Adobe Photoshop document");
    info->mime_types = mimeTypes;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar *>("MIT");
}

}  // extern "C"
