#include <algorithm>
#include <cctype>
#include <vector>

#include "host/system/buffered_file.h"
#include "psdtool/netpbm.h"

namespace psdtool {

using namespace psdhost;

namespace {

// Header tokens: numbers and words separated by white space, with comments
// from # to the end of a line.
class HeaderReader {
public:
    explicit HeaderReader(FILE *f) : file_(f) {}
    bool token(std::string &out) {
        skipSpace();
        out.clear();
        int c;
        while ((c = std::getc(file_)) != EOF && !std::isspace(c)) {
            if (out.size() >= 64) return false;
            out += static_cast<char>(c);
        }
        last_ = c;
        return !out.empty();
    }
    bool number(long &out) {
        std::string t;
        if (!token(t) || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9) return false;
        out = std::stol(t);
        return true;
    }
    // After the last token of a P4/P5/P6 header one white-space byte was
    // read, and the pixels start at once.
    bool endedOnSpace() const { return last_ != EOF; }
    void skipLine() {
        int c = last_;
        while (c != '\n' && c != EOF) c = std::getc(file_);
        last_ = c;
    }

private:
    void skipSpace() {
        int c;
        while ((c = std::getc(file_)) != EOF) {
            if (c == '#') {
                while (c != '\n' && c != EOF) c = std::getc(file_);
            } else if (!std::isspace(c)) {
                std::ungetc(c, file_);
                return;
            }
        }
    }
    FILE *file_;
    int last_ = EOF;
};

// What the file's rows hold, beside the rows the reader hands out: samples
// up to maxValue, and PAM's black-and-white bytes (1 is white) that become
// packed bits (1 is black).
struct StoredRows {
    long maxValue = 0;
    bool whiteIsOne = false;
    size_t rowBytes = 0;
};

struct TupleType {
    const char *name;
    ImageKind kind;
    long depth;
};

// The tuple types of the PAM format that psdtool reads; BLACKANDWHITE may
// carry only a MAXVAL of 1.
constexpr TupleType kTupleTypes[] = {
    {"BLACKANDWHITE", ImageKind::Bitmap, 1},        {"GRAYSCALE", ImageKind::Grey, 1},
    {"RGB", ImageKind::Rgb, 3},                     {"BLACKANDWHITE_ALPHA", ImageKind::GreyAlpha, 2},
    {"GRAYSCALE_ALPHA", ImageKind::GreyAlpha, 2},   {"RGB_ALPHA", ImageKind::Rgba, 4},
};

const TupleType *tupleTypeNamed(const std::string &name) {
    for (const TupleType &t : kTupleTypes)
        if (name == t.name) return &t;
    return nullptr;
}

// Without a TUPLTYPE the depth says what the samples are.
ImageKind kindOfDepth(long depth) {
    static const ImageKind kinds[] = {ImageKind::Grey, ImageKind::GreyAlpha, ImageKind::Rgb, ImageKind::Rgba};
    return kinds[depth - 1];
}

bool validMaxValue(long maxValue, std::string &why) {
    if (maxValue >= 1 && maxValue <= 65535) return true;
    why = "MAXVAL " + std::to_string(maxValue) + " is outside 1 to 65535";
    return false;
}

bool readPamHeader(HeaderReader &h, RowFormat &f, StoredRows &stored, std::string &why) {
    long width = -1, height = -1, depth = -1, maxValue = -1;
    std::string key, tupleType;
    bool ended = false, seenTupleType = false;
    std::vector<std::string> seen;
    while (h.token(key)) {
        if (key == "ENDHDR") {
            ended = true;
            break;
        }
        const bool known = key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL" || key == "TUPLTYPE";
        if (known && std::find(seen.begin(), seen.end(), key) != seen.end()) {
            why = "its PAM header gives " + key + " twice";
            return false;
        }
        if (known) seen.push_back(key);
        bool ok = true;
        if (key == "WIDTH") ok = h.number(width);
        else if (key == "HEIGHT") ok = h.number(height);
        else if (key == "DEPTH") ok = h.number(depth);
        else if (key == "MAXVAL") ok = h.number(maxValue);
        else if (key == "TUPLTYPE") ok = seenTupleType = h.token(tupleType);
        if (!ok) {
            why = "its PAM header has no readable value for " + key;
            return false;
        }
        h.skipLine();
    }
    if (!ended || width < 0 || height < 0) {
        why = "unsupported PAM header";
        return false;
    }
    if (maxValue < 0) {
        why = "its PAM header gives no MAXVAL";
        return false;
    }
    if (!validMaxValue(maxValue, why)) return false;
    const TupleType *type = seenTupleType ? tupleTypeNamed(tupleType) : nullptr;
    if (seenTupleType && type == nullptr) {
        why = "a PAM of tuple type " + tupleType + ", which psdtool does not read";
        return false;
    }
    if (type != nullptr && depth != type->depth) {
        why = "its PAM header gives DEPTH " + std::to_string(depth) + " for tuple type " + tupleType + ", which has " +
              std::to_string(type->depth);
        return false;
    }
    if (type == nullptr && (depth < 1 || depth > 4)) {
        why = "a PAM of depth " + std::to_string(depth) + ", which psdtool does not read";
        return false;
    }
    const bool blackAndWhite = type != nullptr && type->kind == ImageKind::Bitmap;
    if (blackAndWhite && maxValue != 1) {
        why = "a BLACKANDWHITE PAM must have MAXVAL 1, not " + std::to_string(maxValue);
        return false;
    }
    f.kind = type != nullptr ? type->kind : kindOfDepth(depth);
    f.width = static_cast<int32_t>(width);
    f.height = static_cast<int32_t>(height);
    stored.maxValue = maxValue;
    stored.whiteIsOne = blackAndWhite;
    h.skipLine();
    return true;
}

bool readHeader(FILE *file, RowFormat &f, StoredRows &stored, std::string &why) {
    HeaderReader h(file);
    std::string magic;
    h.token(magic);
    if (magic == "P1" || magic == "P2" || magic == "P3") {
        why = "a plain (ASCII) Netpbm file, which psdtool does not read";
        return false;
    }
    if (magic == "P4" || magic == "P5" || magic == "P6") {
        long width = 0, height = 0, maxValue = 1;
        if (!h.number(width) || !h.number(height) || (magic != "P4" && !h.number(maxValue)) || !h.endedOnSpace()) {
            why = "not a readable Netpbm header";
            return false;
        }
        if (!validMaxValue(maxValue, why)) return false;
        f.kind = magic == "P4" ? ImageKind::Bitmap : magic == "P5" ? ImageKind::Grey : ImageKind::Rgb;
        f.width = static_cast<int32_t>(width);
        f.height = static_cast<int32_t>(height);
        stored.maxValue = maxValue;
    } else if (magic == "P7") {
        if (!readPamHeader(h, f, stored, why)) return false;
    } else {
        why = "not a binary Netpbm file";
        return false;
    }
    f.bitDepth = f.kind == ImageKind::Bitmap ? 1 : stored.maxValue > 255 ? 16 : 8;
    // A BLACKANDWHITE PAM stores a byte a pixel; every other kind as handed out.
    stored.rowBytes = stored.whiteIsOne ? static_cast<size_t>(f.width) : f.rowBytes();
    return true;
}

// Samples are scaled from 0..maxValue to the whole 8- or 16-bit range,
// rounding to nearest, as netpbm's own tools scale them; a sample above
// maxValue, which the format does not allow, counts as maxValue.
class SampleScale {
public:
    SampleScale(long maxValue, int bitDepth)
        : max_(static_cast<uint32_t>(maxValue)), full_(bitDepth == 16 ? 65535u : 255u) {}
    bool identity() const { return max_ == full_; }
    uint32_t operator()(uint32_t v) const {
        if (v > max_) v = max_;
        return (v * full_ + max_ / 2) / max_;  // at most 65535 x 65535 + 32767: fits 32 bits
    }

private:
    uint32_t max_, full_;
};

void scaleRow(uint8_t *row, size_t bytes, const SampleScale &scale, int bitDepth) {
    if (bitDepth == 16) {
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            const uint32_t v = scale((uint32_t{row[i]} << 8) | row[i + 1]);
            row[i] = static_cast<uint8_t>(v >> 8);
            row[i + 1] = static_cast<uint8_t>(v);
        }
    } else {
        for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(scale(row[i]));
    }
}

// A BLACKANDWHITE row, a byte a pixel with 1 for white, as packed bits
// with 1 for black.
void packBlackAndWhite(const uint8_t *pixels, int32_t width, uint8_t *out) {
    std::fill(out, out + (static_cast<size_t>(width) + 7) / 8, uint8_t{0});
    for (int32_t x = 0; x < width; ++x)
        if (pixels[x] == 0) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// Row y lies at dataStart + y x rowBytes; open() checked that every row lies
// inside the file, unless it is a pipe, whose rows come in order only.
class NetpbmSource : public RowSource {
public:
    bool open(const std::string &path, std::string &why) {
        if (!file_.open(path, "rb", why)) return false;
        if (!readHeader(file_.get(), format_, stored_, why)) return false;
        scale_ = SampleScale(stored_.maxValue, format_.bitDepth);
        const int64_t size = file_.size();
        // A pipe is read front to back, and ends where it ends.
        streamed_ = size < 0;
        if (streamed_) return true;
        const long start = std::ftell(file_.get());
        if (start < 0) {
            why = "cannot tell where its pixels start";
            return false;
        }
        dataStart_ = next_ = static_cast<uint64_t>(start);
        // At most 9-digit sizes, 4 channels of 2 bytes: the product fits 64 bits.
        const uint64_t needed = uint64_t(stored_.rowBytes) * uint64_t(format_.height);
        const uint64_t held = static_cast<uint64_t>(size) - dataStart_;
        if (held < needed) {
            why = "the file ends inside its pixels: the header claims " + std::to_string(format_.width) + " x " +
                  std::to_string(format_.height) + " (" + std::to_string(needed) + " bytes of pixels), the file holds " +
                  std::to_string(held);
            return false;
        }
        return true;
    }
    const RowFormat &format() const override { return format_; }
    bool rowAt(int32_t y, uint8_t *out, std::string &why) override {
        const uint64_t at = dataStart_ + uint64_t(y) * stored_.rowBytes;
        if (at != next_ && (streamed_ || !file_.seek(at))) {
            why = "cannot reach row " + std::to_string(y);
            return false;
        }
        // Made on the first row, after the caller's limits had their say:
        // a header alone costs no row's memory.
        if (stored_.whiteIsOne && storedRow_.size() != stored_.rowBytes) storedRow_.resize(stored_.rowBytes);
        uint8_t *stored = stored_.whiteIsOne ? storedRow_.data() : out;
        if (!file_.read(stored, stored_.rowBytes)) {
            why = "the file ends inside its pixels, at row " + std::to_string(y);
            next_ = UINT64_MAX;
            return false;
        }
        next_ = at + stored_.rowBytes;
        if (stored_.whiteIsOne)
            packBlackAndWhite(stored, format_.width, out);
        else if (format_.kind != ImageKind::Bitmap && !scale_.identity())
            scaleRow(out, stored_.rowBytes, scale_, format_.bitDepth);
        return true;
    }

private:
    BufferedFile file_;
    RowFormat format_;
    StoredRows stored_;
    std::vector<uint8_t> storedRow_;  // a BLACKANDWHITE row as the file holds it
    SampleScale scale_{255, 8};
    uint64_t dataStart_ = 0;
    uint64_t next_ = 0;  // where the file stands; UINT64_MAX when unknown
    bool streamed_ = false;
};

class SequentialReader : public RowReader {
public:
    explicit SequentialReader(RowSource &source) : source_(source) {}
    const RowFormat &format() const override { return source_.format(); }
    bool readRow(uint8_t *out, std::string &why) override { return source_.rowAt(next_++, out, why); }

private:
    RowSource &source_;
    int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> openNetpbm(const std::string &path, std::string &why) {
    auto source = std::make_unique<NetpbmSource>();
    if (!source->open(path, why)) return nullptr;
    return source;
}

std::unique_ptr<RowReader> sequentially(RowSource &source) {
    return std::make_unique<SequentialReader>(source);
}

}  // namespace psdtool
