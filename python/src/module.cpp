// The Python package's native part: the host library's C interface, with
// the interpreter's lock released while the filter works. Failures come
// back as (status, reason) for the Python side to raise as psdfilter.Error.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "psdhost.h"

namespace py = pybind11;

namespace {

PsdhostLibrary *library() {
    // Loaded once, on first use; read-only afterwards, so threads share it.
    static char why[512];
    static PsdhostLibrary *loaded = psdhost_load(nullptr, why, sizeof why);
    if (loaded == nullptr) throw std::runtime_error(std::string("cannot load the filter: ") + why);
    return loaded;
}

PsdhostLimits limitsOf(uint64_t maxPixels, bool allowOversize) {
    PsdhostLimits l;
    psdhost_default_limits(&l);
    l.max_pixels = maxPixels;
    l.allow_oversize = allowOversize ? 1 : 0;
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
    return out;
}

py::tuple describe(const std::string &path, uint64_t maxPixels, bool allowOversize) {
    PsdhostDocument d{};
    char why[512] = {};
    const PsdhostLimits limits = limitsOf(maxPixels, allowOversize);
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = psdhost_describe(library(), path.c_str(), &limits, &d, why, sizeof why);
    }
    return py::make_tuple(status, std::string(why), describedAsDict(d));
}

// The rows of a read, gathered into one buffer of the whole image; the
// buffer is made when the first block says how long a row is.
struct WholeRead {
    const PsdhostDocument *described;  // filled before the first block
    size_t rowBytes = 0;
    py::array_t<uint8_t> buffer;
    uint8_t *data = nullptr;
};

int gatherRows(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t rowBytes) {
    auto &r = *static_cast<WholeRead *>(user);
    if (r.data == nullptr) {
        py::gil_scoped_acquire locked;
        r.rowBytes = rowBytes;
        r.buffer = py::array_t<uint8_t>(static_cast<py::ssize_t>(static_cast<size_t>(r.described->height) * rowBytes));
        r.data = r.buffer.mutable_data();
    }
    // first + count never exceeds the height the description gave: the
    // library hands out the document's rows and no more.
    std::memcpy(r.data + static_cast<size_t>(first) * rowBytes, rows, static_cast<size_t>(count) * rowBytes);
    return 1;
}

// The whole image as bytes, rows one after another, with its description.
py::tuple readWhole(const std::string &path, uint32_t flags, uint64_t maxPixels, bool allowOversize) {
    PsdhostDocument d{};
    char why[512] = {};
    const PsdhostLimits limits = limitsOf(maxPixels, allowOversize);
    int32_t status;
    WholeRead whole{&d, 0, {}, nullptr};
    {
        py::gil_scoped_release unlocked;
        status = psdhost_read(library(), path.c_str(), &limits, flags, 256, gatherRows, &whole, &d, why, sizeof why);
    }
    py::object pixels = py::none();
    if (status == PSDHOST_OK) pixels = whole.buffer;
    return py::make_tuple(status, std::string(why), pixels, describedAsDict(d));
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
    if (rows.ndim() != 2 || rows.shape(0) != height)
        return py::make_tuple(static_cast<int32_t>(PSDHOST_BAD_ARGUMENT), std::string("rows of the wrong shape"));
    WriteSource source{rows.data(), static_cast<size_t>(rows.shape(1)), height};
    char why[512] = {};
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = psdhost_write(library(), path.c_str(), width, height, kind,
                               reinterpret_cast<const uint8_t *>(table.data()), static_cast<int32_t>(table.size() / 3),
                               fillRow, &source, why, sizeof why);
    }
    return py::make_tuple(status, std::string(why));
}

// Blocks of rows handed from a reading thread to the Python iterator, two at
// the most waiting, so that memory is a few blocks whatever the height.
class RowBlocks {
public:
    RowBlocks(std::string path, uint32_t flags, int32_t block, uint64_t maxPixels, bool allowOversize)
        : path_(std::move(path)), flags_(flags), block_(block), limits_(limitsOf(maxPixels, allowOversize)) {
        thread_ = std::thread([this] { run(); });
    }
    ~RowBlocks() { close(); }

    // The next block as (first row, rows as bytes, row length), or None at the end.
    py::object next() {
        Block b;
        {
            py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || finished_; });
            if (queue_.empty()) return py::none();
            b = std::move(queue_.front());
            queue_.pop_front();
            changed_.notify_all();
        }
        return py::make_tuple(b.first, py::bytes(reinterpret_cast<const char *>(b.bytes.data()), b.bytes.size()), b.rowBytes);
    }

    // The read's status, reason and description, once it has ended.
    py::tuple result() {
        {
            py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return finished_; });
        }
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
        std::vector<uint8_t> bytes;
    };

    static int take(void *user, const uint8_t *rows, int32_t first, int32_t count, size_t rowBytes) {
        auto &self = *static_cast<RowBlocks *>(user);
        Block b{first, rowBytes, std::vector<uint8_t>(rows, rows + static_cast<size_t>(count) * rowBytes)};
        std::unique_lock<std::mutex> lock(self.mutex_);
        self.changed_.wait(lock, [&] { return self.queue_.size() < 2 || self.stopping_; });
        if (self.stopping_) return 0;
        self.queue_.push_back(std::move(b));
        self.changed_.notify_all();
        return 1;
    }

    void run() {
        const int32_t status = psdhost_read(library(), path_.c_str(), &limits_, flags_, block_, take, this, &described_,
                                            why_, sizeof why_);
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        finished_ = true;
        changed_.notify_all();
    }

    std::string path_;
    uint32_t flags_;
    int32_t block_;
    PsdhostLimits limits_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> queue_;
    bool finished_ = false, stopping_ = false;
    int32_t status_ = PSDHOST_OK;
    char why_[512] = {};
    PsdhostDocument described_{};
};

}  // namespace

PYBIND11_MODULE(_psdfilter, m) {
    m.doc() = "The host library of the Photoshop document filter, for the psdfilter package.";
    m.def("describe", &describe, py::arg("path"), py::arg("max_pixels"), py::arg("allow_oversize"));
    m.def("read", &readWhole, py::arg("path"), py::arg("flags"), py::arg("max_pixels"), py::arg("allow_oversize"));
    m.def("write", &writeRows, py::arg("path"), py::arg("rows"), py::arg("width"), py::arg("height"), py::arg("kind"),
          py::arg("palette"));
    m.def("filter_path", [] { return std::string(psdhost_filter_path(library())); });
    m.def("kernel_path", [] { return std::string(psdhost_kernel_path(library())); });
    py::class_<RowBlocks>(m, "RowBlocks")
        .def(py::init<std::string, uint32_t, int32_t, uint64_t, bool>())
        .def("next", &RowBlocks::next)
        .def("result", &RowBlocks::result)
        .def("close", &RowBlocks::close);
    m.attr("READ_RGB") = PSDHOST_READ_RGB;
    m.attr("READ_KEEP_MATTE") = PSDHOST_READ_KEEP_MATTE;
    PsdhostLimits defaults;
    psdhost_default_limits(&defaults);
    m.attr("DEFAULT_MAX_PIXELS") = defaults.max_pixels;
}
