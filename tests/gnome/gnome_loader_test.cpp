// The GNOME image loader as the desktop uses it, through gdk-pixbuf with a
// private loaders cache that names it: pictures from files and from chunks
// of every size, thumbnails by Debian's own thumbnailer, refusals as
// errors. And the scaling of rows on which thumbnails rest.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/rows/box_scaler.h"
#include "tests/support/oracle.h"
#include "tests/support/psd_builder.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

// gdk-pixbuf reads its loaders cache once, on first use. A build whose
// loader gdk-pixbuf's tool could not load has an empty cache.
const bool kPrivateCache = setenv("GDK_PIXBUF_MODULE_FILE", PSD_LOADERS_CACHE, 1) == 0;

#define REQUIRE_CACHED_LOADER()                                                                              \
    do {                                                                                                     \
        ASSERT_TRUE(kPrivateCache);                                                                          \
        const tk::Bytes cache = tk::oracle::readFile(PSD_LOADERS_CACHE);                                     \
        if (std::string(cache.begin(), cache.end()).find("libpixbufloader-psd") == std::string::npos)        \
            GTEST_SKIP() << "the loaders cache does not name the loader (gdk-pixbuf could not load it here)"; \
    } while (0)

// Debian's thumbnailer runs the loader in a process of its own, which the
// sanitizers' runtimes are not in.
#ifdef PSD_SANITIZED
#define REQUIRE_THUMBNAILER() GTEST_SKIP() << "the thumbnailer cannot load a loader built with sanitizers"
#else
#define REQUIRE_THUMBNAILER()                                                              \
    do {                                                                                   \
        REQUIRE_CACHED_LOADER();                                                           \
        if (std::system("command -v gdk-pixbuf-thumbnailer >/dev/null 2>&1") != 0)         \
            GTEST_SKIP() << "gdk-pixbuf-thumbnailer (libgdk-pixbuf2.0-bin) is missing";    \
    } while (0)
#endif

TEST(BoxScaler, EachOutputPixelIsTheMeanOfTheSourcePixelsWeightedByTheAreaTheyShare) {
    // 5 x 3 into 2 x 2: each output column holds two and a half source
    // columns (the middle one shared), each output row one and a half rows.
    std::vector<uint8_t> source;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) source.push_back(static_cast<uint8_t>(10 * x + 100 * y));
    std::vector<std::vector<uint8_t>> out;
    psdhost::BoxScaler scaler(5, 3, 2, 2, 1, [&](int32_t y, const uint8_t *row) {
        EXPECT_EQ(y, static_cast<int32_t>(out.size()));
        out.emplace_back(row, row + 2);
    });
    for (int y = 0; y < 3; ++y) scaler.addRow(source.data() + 5 * y);
    ASSERT_EQ(out.size(), 2u);
    // Column weights 2, 2, 1 | 1, 2, 2 and row weights 2, 1 | 1, 2, of 15:
    // (3 x 10 x (0 + 2 + 2) + 5 x 100 x 1) / 15 = 620 / 15, and so on.
    EXPECT_EQ(out[0], (std::vector<uint8_t>{41, 65}));    // 41.3, 65.3
    EXPECT_EQ(out[1], (std::vector<uint8_t>{175, 199}));  // 174.7, 198.7
}

// Two RGBA pixels into one: colours weighted by alpha, alpha the plain mean.
TEST(BoxScaler, ColoursAreWeightedByTheirAlpha) {
    struct Case {
        std::vector<uint8_t> pair, expected;
    } cases[] = {
        {{255, 0, 0, 255, 0, 0, 255, 0}, {255, 0, 0, 128}},            // a transparent pixel's blue does not show
        {{255, 255, 255, 64, 0, 0, 0, 192}, {64, 64, 64, 128}},        // white a quarter, black three quarters
        {{10, 20, 30, 0, 200, 100, 50, 0}, {0, 0, 0, 0}},              // nothing to see: no colour
        {{10, 20, 30, 255, 30, 40, 50, 255}, {20, 30, 40, 255}},       // opaque: the plain mean
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> got;
        psdhost::BoxScaler scaler(2, 1, 1, 1, 4, [&](int32_t, const uint8_t *row) { got.assign(row, row + 4); });
        scaler.addRow(c.pair.data());
        EXPECT_EQ(got, c.expected);
    }
}

TEST(BoxScaler, TheSameSizePassesEveryRowAsItIs) {
    std::vector<uint8_t> row{1, 2, 3, 4, 5, 6};
    int rows = 0;
    psdhost::BoxScaler scaler(2, 4, 2, 4, 3, [&](int32_t, const uint8_t *got) {
        EXPECT_TRUE(std::equal(row.begin(), row.end(), got));
        ++rows;
    });
    for (int y = 0; y < 4; ++y) scaler.addRow(row.data());
    EXPECT_EQ(rows, 4);
}

// A picture's pixels, rows without their padding.
Bytes pixelsOf(GdkPixbuf *p) {
    Bytes out;
    const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p), n = gdk_pixbuf_get_n_channels(p);
    const guchar *data = gdk_pixbuf_read_pixels(p);
    for (int y = 0; y < h; ++y) {
        const guchar *row = data + static_cast<size_t>(y) * static_cast<size_t>(gdk_pixbuf_get_rowstride(p));
        out.insert(out.end(), row, row + static_cast<size_t>(w) * static_cast<size_t>(n));
    }
    return out;
}

struct Loaded {
    GdkPixbuf *picture = nullptr;
    std::string error;
    ~Loaded() {
        if (picture != nullptr) g_object_unref(picture);
    }
};

void fromFile(const std::string &path, Loaded &l) {
    GError *error = nullptr;
    l.picture = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (error != nullptr) l.error = error->message;
    g_clear_error(&error);
}

void inChunks(const std::string &path, size_t chunk, Loaded &l) {
    const Bytes bytes = oracle::readFile(path);
    GError *error = nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("psd", &error);
    ASSERT_NE(loader, nullptr) << (error ? error->message : "");
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += chunk)
        ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(chunk, bytes.size() - at), &error);
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    if (ok && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr) l.picture = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    if (error != nullptr) l.error = error->message;
    g_clear_error(&error);
    g_object_unref(loader);
}

std::vector<std::string> corpusDocuments() { return tk::corpusDocuments(PSD_CORPUS_DIR); }

bool psdtoolConverts(const std::string &doc, const std::string &png) {
    return oracle::run(std::string(PSDTOOL_PATH) + " convert " + oracle::quote(doc) + " " + oracle::quote(png) +
                       " 2>/dev/null") == 0;
}

// Full-size pictures equal psdtool's PNG of the same document as gdk-pixbuf
// decodes it (which takes 16-bit samples' high byte, where the library
// rounds: one level apart there); refused documents are errors.
TEST(PixbufLoader, PicturesFromFilesAreWhatPsdtoolWrites) {
    REQUIRE_CACHED_LOADER();
    const std::vector<std::string> documents = corpusDocuments();
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    const std::string png = oracle::scratchPath("loader_reference.png");
    int compared = 0;
    for (const std::string &doc : documents) {
        SCOPED_TRACE(doc);
        std::remove(png.c_str());
        const bool converts = psdtoolConverts(doc, png);
        Loaded ours;
        fromFile(doc, ours);
        if (!converts) {
            EXPECT_EQ(ours.picture, nullptr);
            EXPECT_FALSE(ours.error.empty());
            continue;
        }
        ASSERT_NE(ours.picture, nullptr) << ours.error;
        Loaded reference;
        fromFile(png, reference);
        ASSERT_NE(reference.picture, nullptr) << reference.error;
        const Bytes a = pixelsOf(ours.picture);
        Bytes b = pixelsOf(reference.picture);
        if (gdk_pixbuf_get_n_channels(reference.picture) != gdk_pixbuf_get_n_channels(ours.picture)) {
            // A grey PNG with alpha comes out as RGBA from both; otherwise
            // the counts agree. Nothing else is compared.
            ADD_FAILURE() << "channels differ";
            continue;
        }
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
        EXPECT_LE(worst, 1);
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

TEST(PixbufLoader, ChunksOfEverySizeGiveThePicturesOfTheFile) {
    REQUIRE_CACHED_LOADER();
    std::vector<std::string> documents{std::string(PSD_SOURCE_DIR) + "/samples/sample.psd"};
    const std::vector<std::string> corpus = corpusDocuments();
    for (size_t i = 0; i < corpus.size(); i += 23) documents.push_back(corpus[i]);
    for (const std::string &doc : documents) {
        Loaded whole;
        fromFile(doc, whole);
        for (const size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
            if (chunk == 1 && oracle::readFile(doc).size() > (256u << 10)) continue;  // a byte at a time: small files
            SCOPED_TRACE(doc + " in chunks of " + std::to_string(chunk));
            Loaded pieces;
            inChunks(doc, chunk, pieces);
            ASSERT_EQ(pieces.picture == nullptr, whole.picture == nullptr) << pieces.error;
            if (whole.picture != nullptr) {
                EXPECT_TRUE(pixelsOf(pieces.picture) == pixelsOf(whole.picture));
            }
        }
    }
}

// Debian's own thumbnailer, as file managers run it.
TEST(PixbufLoader, TheThumbnailerMakesAThumbnailOfEveryDocumentPsdtoolConverts) {
    REQUIRE_THUMBNAILER();
    const std::vector<std::string> documents = corpusDocuments();
    if (documents.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    const std::string png = oracle::scratchPath("thumb_reference.png"), thumb = oracle::scratchPath("thumb.png");
    int made = 0;
    for (const std::string &doc : documents) {
        if (!psdtoolConverts(doc, png)) continue;
        std::remove(thumb.c_str());
        EXPECT_EQ(oracle::run("gdk-pixbuf-thumbnailer -s 256 " + oracle::quote(doc) + " " + oracle::quote(thumb) +
                              " 2>/dev/null"),
                  0)
            << doc;
        Loaded t;
        fromFile(thumb, t);
        ASSERT_NE(t.picture, nullptr) << doc;
        EXPECT_LE(std::max(gdk_pixbuf_get_width(t.picture), gdk_pixbuf_get_height(t.picture)), 256) << doc;
        ++made;
    }
    EXPECT_GT(made, 100);
}

// A file manager makes thumbnails in whatever folder it was started from:
// files there named like the loader's libraries are never loaded.
TEST(PixbufLoader, TheThumbnailerStartedInAFolderOfFilesNamedLikeLibrariesLoadsNoneOfThem) {
    REQUIRE_THUMBNAILER();
    const std::string dir = oracle::scratchPath("library_decoys");
    oracle::run("rm -rf " + oracle::quote(dir) + " && mkdir -p " + oracle::quote(dir));
    for (const char *name : {"libstdc++.so.6", "libgcc_s.so.1", "libpsdhost.so.1", "libkrn.so.1", "liblcms2.so.2",
                             "libz.so.1", "libdeflate.so.0", "libm.so.6"})
        oracle::writeFile(dir + "/" + name, Bytes{});
    const std::string sample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";
    EXPECT_EQ(oracle::run("cd " + oracle::quote(dir) + " && gdk-pixbuf-thumbnailer -s 64 " + oracle::quote(sample) +
                          " thumb.png 2>/dev/null"),
              0);
    Loaded t;
    fromFile(dir + "/thumb.png", t);
    EXPECT_NE(t.picture, nullptr);
}

// The incremental load's spool, found among this process's descriptors.
int spoolDescriptor() {
    DIR *fds = opendir("/proc/self/fd");
    int found = -1;
    while (const dirent *e = fds != nullptr ? readdir(fds) : nullptr) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).find("pixbufloader-psd-") != std::string::npos)
            found = std::atoi(e->d_name);
    }
    if (fds != nullptr) closedir(fds);
    return found;
}

Bytes rgbDocument(int width, int height) {
    tk::DocHeader h;
    h.mode = 3;
    h.channels = 3;
    h.width = width;
    h.height = height;
    return tk::rawDocument(h, std::vector<Bytes>(3, Bytes(static_cast<size_t>(width * height), 90)));
}

// Between the picture's size and its rows, the document shrinks to half its
// height: the load fails rather than hand over a picture half of whose rows
// no document supplied.
TEST(PixbufLoader, ALoadThatEndsBeforeItsLastRowFails) {
    REQUIRE_CACHED_LOADER();
    const Bytes tall = rgbDocument(100, 100);
    static Bytes shorter;
    shorter = rgbDocument(100, 50);
    GError *error = nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("psd", &error);
    ASSERT_NE(loader, nullptr);
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader *, gint, gint, gpointer) {
                         const int spool = spoolDescriptor();
                         ASSERT_GE(spool, 0);
                         const int fd = open(("/proc/self/fd/" + std::to_string(spool)).c_str(), O_WRONLY | O_TRUNC);
                         ASSERT_GE(fd, 0);
                         EXPECT_EQ(write(fd, shorter.data(), shorter.size()), static_cast<ssize_t>(shorter.size()));
                         close(fd);
                     }),
                     nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, tall.data(), tall.size(), &error));
    EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
    EXPECT_NE(error, nullptr);
    g_clear_error(&error);
    g_object_unref(loader);
}

// A matted document comes out without its white (200, 160, 255 at alpha
// 128 over white is 145, 65, 255), and a viewer is told of every row once
// more after the white is out: the rows it was shown first were as stored.
TEST(PixbufLoader, AMattedPictureLosesItsWhiteAndIsShownAgainWithout) {
    REQUIRE_CACHED_LOADER();
    tk::DocHeader h;
    h.mode = 3;
    h.channels = 4;
    h.width = 40;
    h.height = 30;
    const size_t plane = 40 * 30;
    const Bytes doc = tk::rawDocument(h, {Bytes(plane, 200), Bytes(plane, 160), Bytes(plane, 255), Bytes(plane, 128)});
    GError *error = nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("psd", &error);
    ASSERT_NE(loader, nullptr);
    static std::vector<std::pair<int, int>> updates;  // first row and rows of each update
    updates.clear();
    g_signal_connect(loader, "area-updated", G_CALLBACK(+[](GdkPixbufLoader *, gint, gint y, gint, gint rows, gpointer) {
                         updates.emplace_back(y, rows);
                     }),
                     nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, doc.data(), doc.size(), &error));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error)) << error->message;
    GdkPixbuf *picture = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(picture, nullptr);
    const guchar *last = gdk_pixbuf_get_pixels(picture) + 29 * gdk_pixbuf_get_rowstride(picture) + 4 * 39;
    EXPECT_EQ(Bytes(last, last + 4), (Bytes{145, 65, 255, 128}));
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), std::make_pair(0, 30));
    g_object_unref(loader);
}

// A thumbnailer ended by a signal in the middle of a load leaves nothing in
// the temporary folder; one whose TMPDIR is missing still makes thumbnails.
TEST(PixbufLoader, AThumbnailerEndedMidLoadLeavesNothingBehind) {
    REQUIRE_THUMBNAILER();
    const std::string dir = oracle::scratchPath("thumbnailer_signals"), spools = dir + "/tmp";
    ASSERT_EQ(oracle::run("mkdir -p " + oracle::quote(spools)), 0);
    const std::string doc = dir + "/large.psd", thumb = dir + "/thumb.png";
    oracle::writeFile(doc, rgbDocument(3000, 3000));
    for (const char *delay : {"0.02", "0.08", "0.2"}) {
        SCOPED_TRACE(delay);
        oracle::run("TMPDIR=" + oracle::quote(spools) + " gdk-pixbuf-thumbnailer -s 256 " + oracle::quote(doc) + " " +
                    oracle::quote(thumb) + " 2>/dev/null & sleep " + delay + "; kill -TERM $! 2>/dev/null; wait");
        Bytes listing;
        oracle::run("ls -A " + oracle::quote(spools), &listing);
        EXPECT_EQ(std::string(listing.begin(), listing.end()), "");
    }
    std::remove(thumb.c_str());
    EXPECT_EQ(oracle::run("TMPDIR=/nonexistent/folder gdk-pixbuf-thumbnailer -s 256 " + oracle::quote(doc) + " " +
                          oracle::quote(thumb)),
              0);
    Loaded t;
    fromFile(thumb, t);
    EXPECT_NE(t.picture, nullptr);
}

// The picture carries the document's profile and resolution as
// gdk-pixbuf's PNG loader carries a PNG's.
TEST(PixbufLoader, ThePictureCarriesTheProfileAndTheResolution) {
    REQUIRE_CACHED_LOADER();
    const std::string doc = std::string(PSD_CORPUS_DIR) + "/psd-tools/layer_comps.psd";
    if (oracle::readFile(doc).empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    Loaded l;
    fromFile(doc, l);
    ASSERT_NE(l.picture, nullptr) << l.error;
    const gchar *encoded = gdk_pixbuf_get_option(l.picture, "icc-profile");
    ASSERT_NE(encoded, nullptr);
    gsize size = 0;
    guchar *profile = g_base64_decode(encoded, &size);
    EXPECT_EQ(size, 560u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(profile) + 36, 4), "acsp");
    g_free(profile);
    EXPECT_STREQ(gdk_pixbuf_get_option(l.picture, "x-dpi"), "72");
    EXPECT_STREQ(gdk_pixbuf_get_option(l.picture, "y-dpi"), "72");
}

double meanOf(GdkPixbuf *p) {
    const Bytes px = pixelsOf(p);
    double sum = 0;
    for (uint8_t v : px) sum += v;
    return px.empty() ? 0 : sum / static_cast<double>(px.size());
}

// Thumbnails, which file managers show without colour management, are in
// sRGB: an Adobe RGB document's thumbnail has the colours of psdtool's
// --colour srgb picture, not those stored.
TEST(PixbufLoader, ThumbnailsAreConvertedToSrgb) {
    REQUIRE_CACHED_LOADER();
    const std::string doc = std::string(PSD_CORPUS_DIR) + "/psd-tools/layer_comps.psd";
    if (oracle::readFile(doc).empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR";
    const std::string stored = oracle::scratchPath("stored.png"), srgb = oracle::scratchPath("srgb.png");
    ASSERT_TRUE(psdtoolConverts(doc, stored));
    if (oracle::run(std::string(PSDTOOL_PATH) + " convert " + oracle::quote(doc) + " " + oracle::quote(srgb) +
                    " --colour srgb 2>/dev/null") != 0)
        GTEST_SKIP() << "this build has no colour management";
    GError *error = nullptr;
    GdkPixbuf *thumb = gdk_pixbuf_new_from_file_at_size(doc.c_str(), 100, 100, &error);
    ASSERT_NE(thumb, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_option(thumb, "icc-profile"), nullptr);
    Loaded a, b;
    fromFile(stored, a);
    fromFile(srgb, b);
    ASSERT_TRUE(a.picture && b.picture);
    EXPECT_NEAR(meanOf(thumb), meanOf(b.picture), 1.0);
    EXPECT_GT(std::abs(meanOf(a.picture) - meanOf(b.picture)), 2.0) << "the document shows no difference to find";
    g_object_unref(thumb);
}

}  // namespace
