// The image loader's incremental path as a thumbnailer drives it, on any
// bytes: begin, chunks of every size, stop; the picture wanted at a size
// the input picks, so that the scaling runs too. Every load ends with a
// picture or an error, inside its buffers, and gives back all it took.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" void fill_vtable(GdkPixbufModule *module);

namespace {

struct Wanted {
    int width, height;
};

void wantSize(gint *width, gint *height, gpointer user) {
    const auto &w = *static_cast<Wanted *>(user);
    if (w.width > 0) *width = w.width;
    if (w.height > 0) *height = w.height;
}

void prepared(GdkPixbuf *, GdkPixbufAnimation *, gpointer) {}
void updated(GdkPixbuf *, int, int, int, int, gpointer) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first three bytes: the chunk size and the size wanted (0: the document's).
    if (size < 3) return 0;
    const size_t chunk = 1 + data[0] * 97;
    Wanted wanted{data[1], data[2]};
    data += 3;
    size -= 3;
    static GdkPixbufModule module = [] {
        GdkPixbufModule m{};
        fill_vtable(&m);
        return m;
    }();
    GError *error = nullptr;
    gpointer load = module.begin_load(wantSize, prepared, updated, &wanted, &error);
    if (load == nullptr) {
        g_clear_error(&error);
        return 0;
    }
    bool ok = true;
    for (size_t at = 0; ok && at < size; at += chunk)
        ok = module.load_increment(load, data + at, static_cast<guint>(std::min(chunk, size - at)), &error);
    g_clear_error(&error);
    module.stop_load(load, &error);
    g_clear_error(&error);
    return 0;
}
