// The Python package's native part: the host library's C interface, with
// the interpreter's lock released while the filter works. Failures come
// back as (status, reason) for the Python side to raise as psdfilter.Error.
#include <exception>
#include <string_view>
#include <algorithm>
#include <initializer_list>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pad_rgb.h"
#include "psdhost.h"
#include "recycled_memory.h"

namespace py = pybind11;

namespace {

// True when the buffer's items lie one after another in row-major order,
// so its bytes are the span [ptr, ptr + size * itemsize).
bool rowMajorContiguous(const py::buffer_info &b) {
    py::ssize_t expected = b.itemsize;
    for (py::ssize_t d = b.ndim - 1; d >= 0; --d) {
        if (b.shape[d] > 1 && b.strides[d] != expected) return false;
        expected *= b.shape[d];
    }
    return true;
}

PsdhostLibrary *library() {
    // Loaded once, on first use; read-only afterwards, so threads share it.
    static char why[512];
    static PsdhostLibrary *loaded = psdhost_load(nullptr, why, sizeof why);
    if (loaded == nullptr) throw std::runtime_error(std::string("cannot load the filter: ") + why);
    return loaded;
}

uint64_t defaultMaxPixels() {
    PsdhostLimits l = psdhost_record<PsdhostLimits>();
    psdhost_default_limits(&l);
    return l.max_pixels;
}

// The press profile of CMYK documents: none given (the default), a file,
// or "" for the formula; the limits point into it while it lives.
using CmykProfile = std::optional<std::string>;

PsdhostLimits limitsOf(uint64_t maxPixels, bool allowOversize, const CmykProfile &cmykProfile) {
    PsdhostLimits l = psdhost_record<PsdhostLimits>();
    psdhost_default_limits(&l);
    l.max_pixels = maxPixels;
    l.allow_oversize = allowOversize ? 1 : 0;
    l.cmyk_profile = cmykProfile ? cmykProfile->c_str() : nullptr;
    return l;
}

py::dict describedAsDict(const PsdhostDocument &d) {
    py::dict out;
    out["width"] = d.width;
    out["height"] = d.height;
    out["kind"] = d.kind;
    out["channels"] = d.channels;
    out["depth"] = d.bits_per_channel;
    out["colour_mode"] = std::string(d.colour_mode);
    out["compressed"] = d.compressed != 0;
    out["transparency"] = d.transparency;
    out["has_composite"] = d.has_composite != 0;
    out["palette"] = py::bytes(reinterpret_cast<const char *>(d.palette), static_cast<size_t>(d.palette_size) * 3);
    out["notes"] = std::string(d.notes);
    out["limit"] = d.limit;
    const bool copied = d.profile != nullptr && d.profile_size > 0 && d.profile_size <= d.profile_capacity;
    out["icc_profile"] = copied ? py::object(py::bytes(reinterpret_cast<const char *>(d.profile), d.profile_size))
                                : py::object(py::none());
    // The document's profile, named whether the picture keeps it or not;
    // the picture's own apart (a CMYK or Lab document's picture is sRGB).
    out["profile_name"] = d.document_profile_size > 0 ? py::object(py::str(d.document_profile_name)) : py::object(py::none());
    out["picture_profile_name"] = d.profile_size > 0 ? py::object(py::str(d.profile_name)) : py::object(py::none());
    out["resolution"] = d.resolution_x > 0 ? py::object(py::make_tuple(d.resolution_x, d.resolution_y))
                                           : py::object(py::none());
    py::dict picture;
    picture["colour"] = std::string(d.picture_colour);
    picture["bits"] = d.picture_bits;
    out["picture"] = picture;
    return out;
}

// A document for the library: a path, the bytes of a bytes-like object
// (held, not copied, while the library works), or a binary file-like read
// through its read() with the interpreter's lock taken for each block.
class Source {
public:
    explicit Source(const py::object &from) {
        source_ = psdhost_record<PsdhostSource>();
        if (py::isinstance<py::str>(from)) {
            path_ = from.cast<std::string>();
            source_.path = path_.c_str();
        } else if (PyObject_CheckBuffer(from.ptr()) != 0) {
            buffer_ = py::buffer(from.cast<py::buffer>()).request();
            // Bytes one after another: a strided view (a reversed one runs
            // backwards from its pointer) is no span the library may read.
            if (!rowMajorContiguous(buffer_)) throw py::value_error("a document's bytes must be contiguous");
            source_.bytes = buffer_.ptr;
            source_.length = static_cast<size_t>(buffer_.size * buffer_.itemsize);
        } else {
            stream_ = from;
            source_.read = readStream;
            source_.user = this;
        }
    }
    const PsdhostSource *get() const { return &source_; }
    // An exception of the stream's own read(), raised once the call is over.
    void rethrow() {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    static size_t readStream(void *user, uint8_t *into, size_t most) {
        auto &self = *static_cast<Source *>(user);
        py::gil_scoped_acquire locked;
        try {
            const py::bytes block = self.stream_.attr("read")(most);
            const std::string_view bytes = block;
            const size_t n = std::min(bytes.size(), most);
            std::memcpy(into, bytes.data(), n);
            return n;
        } catch (...) {
            self.failure_ = std::current_exception();
            return 0;
        }
    }

    PsdhostSource source_;
    std::string path_;
    py::buffer_info buffer_;
    py::object stream_;
    std::exception_ptr failure_;
};

// Room for every profile the library keeps (16 MiB): the buffer is not
// filled in advance, so only the pages a profile is copied to are used.
constexpr uint32_t kProfileRoom = 16u << 20;

// The kind a read of a 32-bit document with PSDHOST_READ_STORED_LIGHT
// delivers in place of the 16-bit one.
int32_t storedLightKind(int32_t kind) {
    switch (kind) {
    case PSDHOST_GREY16: return PSDHOST_GREY_F32;
    case PSDHOST_RGB16: return PSDHOST_RGB_F32;
    case PSDHOST_RGBA16: return PSDHOST_RGBA_F32;
    case PSDHOST_GREY_ALPHA16: return PSDHOST_GREY_ALPHA_F32;
    default: return kind;
    }
}

// A document to a PNG by the library's own writer, the lock released.
py::tuple writePng(const std::string &document, const std::string &png, uint32_t flags, uint32_t threads,
                   uint64_t maxPixels, bool allowOversize, const CmykProfile &cmykProfile) {
    char why[512] = {};
    const PsdhostLimits limits = limitsOf(maxPixels, allowOversize, cmykProfile);
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = psdhost_write_png(library(), document.c_str(), png.c_str(), &limits, flags, threads, why, sizeof why);
    }
    return py::make_tuple(status, std::string(why));
}

py::tuple describe(const py::object &from, uint64_t maxPixels, bool allowOversize, const CmykProfile &cmykProfile) {
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    char why[512] = {};
    const PsdhostLimits limits = limitsOf(maxPixels, allowOversize, cmykProfile);
    const std::unique_ptr<uint8_t[]> profile(new uint8_t[kProfileRoom]);
    d.profile = profile.get();
    d.profile_capacity = kProfileRoom;
    Source source(from);
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = psdhost_describe_source(library(), source.get(), &limits, &d, why, sizeof why);
    }
    source.rethrow();
    // The package's reads ask for 16-bit transparency: described so, its
    // colours not examined, as a description leaves every transparency.
    if (d.alpha16_kind != d.kind) {
        d.kind = d.alpha16_kind;
        d.transparency = PSDHOST_NOT_EXAMINED;
    }
    // And 32-bit light as the floats it is stored as.
    if (status == PSDHOST_OK && d.bits_per_channel == 32) d.kind = storedLightKind(d.kind);
    return py::make_tuple(status, std::string(why), describedAsDict(d));
}

// The rows of a read, kept in one buffer of the whole image; the buffer is
// taken when the first row says how long a row is.
struct WholeRead {
    explicit WholeRead(const PsdhostDocument *d) : described(d) {}
    WholeRead(const WholeRead &) = delete;
    WholeRead &operator=(const WholeRead &) = delete;
    ~WholeRead() { recycled::giveBack(buffer); }
    const PsdhostDocument *described;  // filled before the first row
    size_t rowBytes = 0;
    size_t bytes = 0;
    recycled::Buffer buffer;
    bool outOfMemory = false;
};

bool takeImageBuffer(WholeRead &r, size_t rowBytes) {
    const size_t height = static_cast<size_t>(r.described->height);
    if (rowBytes != 0 && height > SIZE_MAX / rowBytes) return false;
    r.rowBytes = rowBytes;
    r.bytes = height * rowBytes;
    r.buffer = recycled::take(r.bytes);
    return r.buffer.data != nullptr;
}

uint8_t *placeInWhole(void *user, int32_t y, size_t rowBytes) {
    auto &r = *static_cast<WholeRead *>(user);
    if (r.buffer.data == nullptr && !takeImageBuffer(r, rowBytes)) {
        r.outOfMemory = true;
        return nullptr;
    }
    // The library asks for the document's rows and no more, in the kind
    // its first row had: y is below the height the description gave.
    if (rowBytes != r.rowBytes || y < 0 || y >= r.described->height) return nullptr;
    return r.buffer.data + static_cast<size_t>(y) * r.rowBytes;
}

// The read's buffer as a one-dimensional array that hands the buffer back
// when the array (and every view of it) is freed.
py::array_t<uint8_t> arrayOwning(WholeRead &r) {
    if (r.buffer.data == nullptr) return py::array_t<uint8_t>(0);
    const uint8_t *data = r.buffer.data;
    auto held = std::make_unique<recycled::Buffer>(r.buffer);
    py::capsule owner(held.get(), [](void *p) {
        std::unique_ptr<recycled::Buffer> b(static_cast<recycled::Buffer *>(p));
        recycled::giveBack(*b);
    });
    held.release();
    r.buffer = {};
    return py::array_t<uint8_t>({static_cast<py::ssize_t>(r.bytes)}, {py::ssize_t{1}}, data, owner);
}

// The whole image as bytes, rows one after another, with its description.
py::tuple readWhole(const py::object &from, uint32_t flags, uint64_t maxPixels, bool allowOversize,
                    const CmykProfile &cmykProfile) {
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    char why[512] = {};
    const PsdhostLimits limits = limitsOf(maxPixels, allowOversize, cmykProfile);
    Source source(from);
    int32_t status;
    WholeRead whole(&d);
    {
        py::gil_scoped_release unlocked;
        // Each row copied once, straight into the array, which the library
        // may come back to: a matted document is then loaded once.
        status = psdhost_read_into(library(), source.get(), &limits, flags, placeInWhole, &whole, &d, why, sizeof why);
    }
    source.rethrow();
    if (whole.outOfMemory) throw std::bad_alloc();
    py::object pixels = py::none();
    if (status == PSDHOST_OK) pixels = arrayOwning(whole);
    return py::make_tuple(status, std::string(why), pixels, describedAsDict(d));
}

// The document's layers, top first, as dictionaries.
py::tuple listLayers(const py::object &from, uint32_t flags) {
    Source source(from);
    char why[512] = {};
    int32_t count = 0;
    std::vector<PsdhostLayer> layers;
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = psdhost_layers(library(), source.get(), flags, nullptr, 0, &count, why, sizeof why);
        if (status == PSDHOST_OK && count > 0) {
            layers.assign(static_cast<size_t>(count), psdhost_record<PsdhostLayer>());
            status = psdhost_layers(library(), source.get(), flags, layers.data(), count, &count, why, sizeof why);
        }
    }
    source.rethrow();
    py::list out;
    for (const PsdhostLayer &l : layers) {
        py::dict d;
        d["index"] = l.index;
        d["name"] = std::string(l.name);
        d["kind"] = std::string(l.kind);
        d["bounds"] = py::make_tuple(l.left, l.top, l.right, l.bottom);
        d["opacity"] = l.opacity;
        d["fill_opacity"] = l.fill_opacity;
        d["blend_mode"] = std::string(l.blend_mode);
        d["visible"] = l.visible != 0;
        d["clipping"] = l.clipping != 0;
        d["parent"] = l.parent < 0 ? py::object(py::none()) : py::object(py::int_(l.parent));
        d["depth"] = l.depth;
        d["has_pixels"] = l.has_pixels != 0;
        d["mask"] = l.has_mask != 0 ? py::object(py::make_tuple(l.mask_left, l.mask_top, l.mask_right, l.mask_bottom,
                                                                 l.mask_default))
                                    : py::object(py::none());
        d["vector_mask"] = l.has_vector_mask != 0;
        d["id"] = l.id < 0 ? py::object(py::none()) : py::object(py::int_(l.id));
        d["channels"] = l.channels;
        out.append(d);
    }
    return py::make_tuple(status, std::string(why), out);
}

// Blocks of a read put row by row where placeInWhole says.
int appendRows(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t rowBytes) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t *to = placeInWhole(user, first + i, rowBytes);
        if (to == nullptr) return 0;
        std::memcpy(to, rows + static_cast<size_t>(i) * rowBytes, rowBytes);
    }
    return 1;
}

// One layer's whole image as bytes, rows one after another, with its
// description.
py::tuple readLayer(const py::object &from, int32_t index, uint32_t flags) {
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    char why[512] = {};
    Source source(from);
    WholeRead whole(&d);
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = psdhost_read_layer(library(), source.get(), nullptr, index, flags, 64, appendRows, &whole, &d, why,
                                    sizeof why);
    }
    source.rethrow();
    if (whole.outOfMemory) throw std::bad_alloc();
    py::object pixels = py::none();
    if (status == PSDHOST_OK) pixels = arrayOwning(whole);
    return py::make_tuple(status, std::string(why), pixels, describedAsDict(d));
}

// Rows straight into a picture's own memory, one pointer a row: Pillow's
// row table, so that its picture is filled in one pass and no copy of the
// image is made on the way.
struct RowTableRead {
    uint8_t *const *rows;
    int32_t height;
    size_t width;
    size_t rowLength;  // bytes of each row of the table
    bool padRgb;
};

// RGB rows padded to four bytes a pixel, which the library cannot place.
int padRows(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t rowBytes) {
    const auto &r = *static_cast<RowTableRead *>(user);
    const bool pad = rowBytes == 3 * r.width;
    // A document that is no longer the one described (changed on disk)
    // stops the read rather than write past the table's rows.
    if ((pad ? 4 * r.width : rowBytes) > r.rowLength) return 0;
    for (int32_t i = 0; i < count && first + i < r.height; ++i) {
        uint8_t *to = r.rows[first + i];
        if (pad)
            padRow(rows + i * rowBytes, r.width, to);
        else
            std::memcpy(to, rows + i * rowBytes, rowBytes);
    }
    return 1;
}

uint8_t *placeInTable(void *user, int32_t y, size_t rowBytes) {
    const auto &r = *static_cast<RowTableRead *>(user);
    if (rowBytes > r.rowLength || y < 0 || y >= r.height) return nullptr;
    return r.rows[y];
}

// The table holds height rows, each as long as the rows of the kind the
// caller checked the document delivers (four bytes a pixel for padded RGB).
py::tuple readIntoRowTable(const py::object &from, uint32_t flags, uintptr_t table, int32_t width, int32_t height,
                           size_t rowLength, bool padRgb) {
    Source source(from);
    PsdhostDocument d = psdhost_record<PsdhostDocument>();
    char why[512] = {};
    const PsdhostLimits limits = limitsOf(defaultMaxPixels(), false, std::nullopt);
    RowTableRead into{reinterpret_cast<uint8_t *const *>(table), height, static_cast<size_t>(width), rowLength, padRgb};
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = padRgb ? psdhost_read_source(library(), source.get(), &limits, flags, 1, padRows, &into, &d, why, sizeof why)
                        : psdhost_read_into(library(), source.get(), &limits, flags, placeInTable, &into, &d, why, sizeof why);
    }
    source.rethrow();
    if (status == PSDHOST_STOPPED || (status == PSDHOST_OK && (d.width != width || d.height != height)))
        return py::make_tuple(static_cast<int32_t>(PSDHOST_DAMAGED), std::string("the document changed while it was read"));
    return py::make_tuple(status, std::string(why));
}

// The rows a write asks for, from a C-contiguous array of height rows.
struct WriteSource {
    const uint8_t *data;
    size_t rowBytes;
    int32_t height;
};

int fillRow(void *user, int32_t y, uint8_t *row) {
    const auto &s = *static_cast<WriteSource *>(user);
    if (y < 0 || y >= s.height) return 0;
    std::memcpy(row, s.data + static_cast<size_t>(y) * s.rowBytes, s.rowBytes);
    return 1;
}

py::tuple writeRows(const std::string &path, py::array_t<uint8_t, py::array::c_style | py::array::forcecast> rows,
                int32_t width, int32_t height, int32_t kind, py::bytes palette) {
    const std::string table = palette;
    // The library hands fillRow a buffer of the kind's row; rows of another
    // length would be copied past it.
    const int64_t w = width;
    const int64_t rowBytes = kind == PSDHOST_BITMAP ? (w + 7) / 8 : kind == PSDHOST_RGB ? 3 * w : w;
    if (rows.ndim() != 2 || rows.shape(0) != height || rows.shape(1) != rowBytes)
        return py::make_tuple(static_cast<int32_t>(PSDHOST_BAD_ARGUMENT), std::string("rows of the wrong shape"));
    WriteSource source{rows.data(), static_cast<size_t>(rows.shape(1)), height};
    char why[512] = {};
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = psdhost_write(library(), path.c_str(), nullptr, width, height, kind,
                               reinterpret_cast<const uint8_t *>(table.data()), static_cast<int32_t>(table.size() / 3),
                               fillRow, &source, why, sizeof why);
    }
    return py::make_tuple(status, std::string(why));
}

// Blocks of rows handed from a reading thread to the Python iterator through
// one buffer: the reader fills it, the iterator copies it into the block's
// array and hands it back, and the reader decodes the next block while
// Python works on this one. Memory is that buffer and the arrays Python
// holds, whatever the height, and it is the same from the second block on.
class RowBlocks {
public:
    // layer: the index of a layer whose rows are read, or -1 for the merged image.
    RowBlocks(const py::object &from, uint32_t flags, int32_t block, uint64_t maxPixels, bool allowOversize,
              int32_t layer, CmykProfile cmykProfile)
        : source_(from), flags_(flags), block_(block), layer_(layer), cmykProfile_(std::move(cmykProfile)),
          limits_(limitsOf(maxPixels, allowOversize, cmykProfile_)) {
        thread_ = std::thread([this] { run(); });
    }
    ~RowBlocks() { close(); }

    // The next block as (first row, rows as a uint8 array, row length), or
    // None at the end.
    py::object next() {
        {
            py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return full_ || finished_; });
            if (!full_) return py::none();
        }
        // The reader leaves the buffer alone until it is handed back.
        py::array_t<uint8_t> rows(static_cast<py::ssize_t>(pending_.bytes.size()));
        if (!pending_.bytes.empty()) std::memcpy(rows.mutable_data(), pending_.bytes.data(), pending_.bytes.size());
        const py::tuple block = py::make_tuple(pending_.first, rows, pending_.rowBytes);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            full_ = false;
            changed_.notify_all();
        }
        return block;
    }

    // The description of the rows, once next() has given a block or the end.
    py::dict described() {
        std::lock_guard<std::mutex> lock(mutex_);
        return describedAsDict(described_);
    }

    // The read's status, reason and description, once it has ended.
    py::tuple result() {
        {
            py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return finished_; });
        }
        source_.rethrow();
        return py::make_tuple(status_, std::string(why_), describedAsDict(described_));
    }

    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) {
            py::gil_scoped_release unlocked;
            thread_.join();
        }
    }

private:
    struct Block {
        int32_t first = 0;
        size_t rowBytes = 0;
        std::vector<uint8_t> bytes;  // its capacity kept from block to block
    };

    static int take(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t rowBytes) {
        auto &self = *static_cast<RowBlocks *>(user);
        std::unique_lock<std::mutex> lock(self.mutex_);
        self.changed_.wait(lock, [&] { return !self.full_ || self.stopping_; });
        if (self.stopping_) return 0;
        self.pending_.first = first;
        self.pending_.rowBytes = rowBytes;
        self.pending_.bytes.assign(rows, rows + static_cast<size_t>(count) * rowBytes);
        self.full_ = true;
        self.changed_.notify_all();
        return 1;
    }

    void run() {
        const int32_t status =
            layer_ < 0 ? psdhost_read_source(library(), source_.get(), &limits_, flags_, block_, take, this,
                                             &described_, why_, sizeof why_)
                       : psdhost_read_layer(library(), source_.get(), &limits_, layer_, flags_, block_, take, this,
                                            &described_, why_, sizeof why_);
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        finished_ = true;
        changed_.notify_all();
    }

    Source source_;  // a stream's read() takes the interpreter's lock, which next() and close() give up
    uint32_t flags_;
    int32_t block_;
    int32_t layer_;
    CmykProfile cmykProfile_;  // before limits_, which points into it
    PsdhostLimits limits_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Block pending_;
    bool full_ = false;  // pending_ holds a block the iterator has not copied yet
    bool finished_ = false, stopping_ = false;
    int32_t status_ = PSDHOST_OK;
    char why_[512] = {};
    PsdhostDocument described_ = psdhost_record<PsdhostDocument>();
};

}  // namespace

PYBIND11_MODULE(_psdfilter, m) {
    m.doc() = "The host library of the Photoshop document filter, for the psdfilter package.";
    m.def("describe", &describe, py::arg("path"), py::arg("max_pixels"), py::arg("allow_oversize"),
          py::arg("cmyk_profile"));
    m.def("read", &readWhole, py::arg("path"), py::arg("flags"), py::arg("max_pixels"), py::arg("allow_oversize"),
          py::arg("cmyk_profile"));
    m.def("read_into_row_table", &readIntoRowTable, py::arg("path"), py::arg("flags"), py::arg("table"),
          py::arg("width"), py::arg("height"), py::arg("row_length"), py::arg("pad_rgb"));
    m.def("write", &writeRows, py::arg("path"), py::arg("rows"), py::arg("width"), py::arg("height"), py::arg("kind"),
          py::arg("palette"));
    m.def("write_png", &writePng, py::arg("document"), py::arg("png"), py::arg("flags"), py::arg("threads"),
          py::arg("max_pixels"), py::arg("allow_oversize"), py::arg("cmyk_profile"));
    m.def("layers", &listLayers, py::arg("source"), py::arg("flags"));
    m.def("read_layer", &readLayer, py::arg("source"), py::arg("index"), py::arg("flags"));
    m.def("filter_path", [] { return std::string(psdhost_filter_path(library())); });
    m.def("kernel_path", [] { return std::string(psdhost_kernel_path(library())); });
    m.def("kept_memory", [] {
        const recycled::Kept k = recycled::kept();
        return py::make_tuple(k.buffers, k.bytes);
    });
    py::class_<RowBlocks>(m, "RowBlocks")
        .def(py::init<py::object, uint32_t, int32_t, uint64_t, bool, int32_t, CmykProfile>())
        .def("next", &RowBlocks::next)
        .def("result", &RowBlocks::result)
        .def("described", &RowBlocks::described)
        .def("close", &RowBlocks::close);
    // The library's codes, so that the package names them rather than copies them.
    for (const auto &[name, value] : std::initializer_list<std::pair<const char *, int>>{
             {"OK", PSDHOST_OK}, {"CANNOT_OPEN", PSDHOST_CANNOT_OPEN}, {"NOT_A_DOCUMENT", PSDHOST_NOT_A_DOCUMENT},
             {"LARGE_DOCUMENT", PSDHOST_LARGE_DOCUMENT}, {"COLOUR_MODE", PSDHOST_COLOUR_MODE},
             {"UNSUPPORTED", PSDHOST_UNSUPPORTED}, {"LIMIT", PSDHOST_LIMIT}, {"DAMAGED", PSDHOST_DAMAGED},
             {"WRITE_FAILED", PSDHOST_WRITE_FAILED}, {"STOPPED", PSDHOST_STOPPED},
             {"BAD_ARGUMENT", PSDHOST_BAD_ARGUMENT}, {"NO_FILTER", PSDHOST_NO_FILTER},
             {"NO_MEMORY", PSDHOST_NO_MEMORY}, {"SIDE_LIMIT", PSDHOST_SIDE_LIMIT}, {"PIXEL_LIMIT", PSDHOST_PIXEL_LIMIT}, {"KIND_BITMAP", PSDHOST_BITMAP}, {"KIND_GREY8", PSDHOST_GREY8},
             {"KIND_GREY16", PSDHOST_GREY16}, {"KIND_INDEXED", PSDHOST_INDEXED}, {"KIND_RGB", PSDHOST_RGB},
             {"KIND_RGBA", PSDHOST_RGBA}, {"KIND_RGB16", PSDHOST_RGB16}, {"KIND_GREY_ALPHA", PSDHOST_GREY_ALPHA},
             {"KIND_RGBA16", PSDHOST_RGBA16}, {"KIND_GREY_ALPHA16", PSDHOST_GREY_ALPHA16},
             {"KIND_GREY_F32", PSDHOST_GREY_F32}, {"KIND_RGB_F32", PSDHOST_RGB_F32},
             {"KIND_RGBA_F32", PSDHOST_RGBA_F32}, {"KIND_GREY_ALPHA_F32", PSDHOST_GREY_ALPHA_F32}, {"OPAQUE", PSDHOST_OPAQUE}, {"MATTED_OVER_WHITE", PSDHOST_MATTED_OVER_WHITE},
             {"STORED_AS_IS", PSDHOST_STORED_AS_IS}, {"SAVED_SELECTIONS", PSDHOST_SAVED_SELECTIONS},
             {"NOT_DELIVERED", PSDHOST_NOT_DELIVERED}, {"NOT_EXAMINED", PSDHOST_NOT_EXAMINED}})
        m.attr(name) = value;
    m.attr("LIBRARY_VERSION") = psdhost_version();
    m.attr("READ_RGB") = PSDHOST_READ_RGB;
    m.attr("READ_KEEP_MATTE") = PSDHOST_READ_KEEP_MATTE;
    m.attr("READ_ALPHA16") = PSDHOST_READ_ALPHA16;
    m.attr("READ_STORED_LIGHT") = PSDHOST_READ_STORED_LIGHT;
    m.attr("READ_SRGB") = PSDHOST_READ_SRGB;
    m.attr("READ_WITH_MASK") = PSDHOST_READ_WITH_MASK;
    m.attr("READ_FROM_LAYERS") = PSDHOST_READ_FROM_LAYERS;
    m.attr("LAYERS_EVERY_RECORD") = PSDHOST_LAYERS_EVERY_RECORD;
    PsdhostLimits defaults = psdhost_record<PsdhostLimits>();
    psdhost_default_limits(&defaults);
    m.attr("DEFAULT_MAX_PIXELS") = defaults.max_pixels;
}
