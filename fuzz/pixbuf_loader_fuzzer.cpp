// The image loader's incremental path as a thumbnailer drives it, on any
// bytes: begin, chunks of every size, stop; the picture wanted at a size
// the input picks, so that the scaling runs too. Every load ends with a
// picture or an error, inside its buffers, and gives back all it took; every
// update lies inside the picture, and a load that succeeds has updated every
// pixel of it.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" void fill_vtable(GdkPixbufModule *module);

namespace {

struct Load {
    int wantedWidth = 0, wantedHeight = 0;
    int width = 0, height = 0;       // the prepared picture's
    std::vector<int> updatedColumns;  // a row's columns reported updated
};

void wantSize(gint *width, gint *height, gpointer user) {
    const auto &w = *static_cast<Load *>(user);
    if (w.wantedWidth > 0) *width = w.wantedWidth;
    if (w.wantedHeight > 0) *height = w.wantedHeight;
}

void prepared(GdkPixbuf *picture, GdkPixbufAnimation *, gpointer user) {
    auto &l = *static_cast<Load *>(user);
    l.width = gdk_pixbuf_get_width(picture);
    l.height = gdk_pixbuf_get_height(picture);
    l.updatedColumns.assign(static_cast<size_t>(l.height), 0);
}

void updated(GdkPixbuf *picture, int x, int y, int width, int height, gpointer user) {
    auto &l = *static_cast<Load *>(user);
    if (picture == nullptr || x < 0 || y < 0 || width < 0 || height < 0 || x + width > l.width || y + height > l.height)
        std::abort();
    for (int row = y; row < y + height; ++row) l.updatedColumns[static_cast<size_t>(row)] += width;
}

bool everyPixelUpdated(const Load &l) {
    for (const int columns : l.updatedColumns)
        if (columns < l.width) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first three bytes: the chunk size and the size wanted (0: the document's).
    if (size < 3) return 0;
    const size_t chunk = 1 + data[0] * 97;
    Load wanted;
    wanted.wantedWidth = data[1];
    wanted.wantedHeight = data[2];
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
    const bool loaded = module.stop_load(load, &error);
    g_clear_error(&error);
    if (ok && loaded && !everyPixelUpdated(wanted)) std::abort();
    return 0;
}
