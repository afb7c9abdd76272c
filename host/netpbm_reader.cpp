/*
 * Parses the header of a binary Netpbm picture (P4 to P7) into a row format, then hands out its
 * pixel rows as raw bytes. Opening reads the header token by token, which leaves the stream on the
 * first pixel byte; that position becomes the base for row offsets. A file with a known size can
 * be read in any row order, a pipe only front to back. The sequential reader is a counter over
 * such a source, so the two share one file position.
 */
#include <cctype>

#include "host/buffered_file.h"
#include "host/netpbm.h"

namespace psdtool {

namespace {

// Header tokens: numbers and words separated by white space, with comments
// from # to the end of a line.
class HeaderReader {
public:
    explicit HeaderReader(FILE *f) : file_(f) {}
    // Takes the one white-space byte after the token too and keeps it in last_, which
    // endedOnSpace() and skipLine() depend on. A token of 64 characters passes; a 65th fails, so
    // binary data cannot grow the string without limit.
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
    // Digits only, so a sign is refused. Nine digits at most keep std::stol from throwing and let
    // the value, up to 999,999,999, fit an int32_t.
    bool number(long &out) {
        std::string t;
        if (!token(t) || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9) return false;
        out = std::stol(t);
        return true;
    }
    // After the last token of a P4/P5/P6 header one white-space byte was
    // read, and the pixels start at once.
    bool endedOnSpace() const { return last_ != EOF; }
    // Starts from the byte that ended the last token: if that was already the newline, nothing
    // more is read, otherwise the next line, or the first pixels, would be lost.
    void skipLine() {
        int c = last_;
        while (c != '\n' && c != EOF) c = std::getc(file_);
        last_ = c;
    }

private:
    void skipSpace() {
        int c;
        while ((c = std::getc(file_)) != EOF) {
            // A # counts only where a token would start: "12#x" stays one token, which number()
            // then refuses.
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

// Keys may come in any order, and a line with an unknown key is skipped. Sizes start at -1, so a
// missing WIDTH, HEIGHT or DEPTH is refused like a malformed one.
bool readPamHeader(HeaderReader &h, RowFormat &f, long &maxValue, std::string &why) {
    long width = -1, height = -1, depth = -1;
    std::string key, tupleType;
    bool ended = false;
    while (h.token(key)) {
        if (key == "ENDHDR") {
            ended = true;
            break;
        }
        bool ok = true;
        if (key == "WIDTH") ok = h.number(width);
        else if (key == "HEIGHT") ok = h.number(height);
        else if (key == "DEPTH") ok = h.number(depth);
        else if (key == "MAXVAL") ok = h.number(maxValue);
        else if (key == "TUPLTYPE") ok = h.token(tupleType);
        if (!ok) break;
        h.skipLine();
    }
    if (!ended || width < 0 || height < 0 || depth < 1 || depth > 4 || maxValue < 1 || maxValue > 65535) {
        why = "unsupported PAM header";
        return false;
    }
    // The channel count alone picks the kind, so depth 2 is grey with alpha; TUPLTYPE is read but
    // not consulted.
    static const ImageKind kinds[] = {ImageKind::Grey, ImageKind::GreyAlpha, ImageKind::Rgb, ImageKind::Rgba};
    f.kind = kinds[depth - 1];
    f.width = static_cast<int32_t>(width);
    f.height = static_cast<int32_t>(height);
    h.skipLine();
    return true;
}

bool readHeader(FILE *file, RowFormat &f, std::string &why) {
    HeaderReader h(file);
    std::string magic;
    h.token(magic);
    long maxValue = 1;
    if (magic == "P4" || magic == "P5" || magic == "P6") {
        long width = 0, height = 0;
        // P4 has no maximum value in its header, so asking for one would eat pixel bytes; its
        // maxValue stays 1.
        if (!h.number(width) || !h.number(height) || (magic != "P4" && !h.number(maxValue)) || maxValue < 1 ||
            maxValue > 65535 || !h.endedOnSpace()) {
            why = "not a readable Netpbm header";
            return false;
        }
        f.kind = magic == "P4" ? ImageKind::Bitmap : magic == "P5" ? ImageKind::Grey : ImageKind::Rgb;
        f.width = static_cast<int32_t>(width);
        f.height = static_cast<int32_t>(height);
    } else if (magic == "P7") {
        if (!readPamHeader(h, f, maxValue, why)) return false;
    } else {
        why = "not a binary Netpbm file";
        return false;
    }
    // 255 still gives one byte a sample, 256 already gives two.
    f.bitDepth = f.kind == ImageKind::Bitmap ? 1 : maxValue > 255 ? 16 : 8;
    return true;
}

// Row y lies at dataStart + y x rowBytes; open() checked that every row lies
// inside the file, unless it is a pipe, whose rows come in order only.
class NetpbmSource : public RowSource {
public:
    bool open(const std::string &path, std::string &why) {
        if (!file_.open(path, "rb", why)) return false;
        if (!readHeader(file_.get(), format_, why)) return false;
        const int64_t size = file_.size();
        // A pipe is read front to back, and ends where it ends.
        streamed_ = size < 0;
        // dataStart_ and next_ stay 0 here, so a pipe's offsets count from its first pixel byte.
        // Its length is unknown, and a short one shows only in rowAt().
        if (streamed_) return true;
        const long start = std::ftell(file_.get());
        if (start < 0) {
            why = "cannot tell where its pixels start";
            return false;
        }
        dataStart_ = next_ = static_cast<uint64_t>(start);
        // At most 9-digit sizes, 4 channels of 2 bytes: the product fits 64 bits.
        const uint64_t needed = uint64_t(format_.rowBytes()) * uint64_t(format_.height);
        // Extra bytes after the pixels are accepted. With the header "P6 3 2 255" and a newline,
        // dataStart_ is 11; two rows of 9 bytes then need a file of at least 29.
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
        const uint64_t at = dataStart_ + uint64_t(y) * format_.rowBytes();
        // Rows asked for in order need no seek, which is what lets a pipe work at all.
        if (at != next_ && (streamed_ || !file_.seek(at))) {
            why = "cannot reach row " + std::to_string(y);
            return false;
        }
        if (!file_.read(out, format_.rowBytes())) {
            why = "the file ends inside its pixels, at row " + std::to_string(y);
            // A failed read leaves the position uncertain; this value matches no row, so the next
            // call must seek, or fails on a pipe.
            next_ = UINT64_MAX;
            return false;
        }
        next_ = at + format_.rowBytes();
        return true;
    }

private:
    BufferedFile file_;
    RowFormat format_;
    uint64_t dataStart_ = 0;
    uint64_t next_ = 0;  // where the file stands; UINT64_MAX when unknown
    bool streamed_ = false;
};

// Holds only a reference, so the source must outlive it.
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

// Null on failure, with the reason in why.
std::unique_ptr<RowSource> openNetpbm(const std::string &path, std::string &why) {
    auto source = std::make_unique<NetpbmSource>();
    if (!source->open(path, why)) return nullptr;
    return source;
}

std::unique_ptr<RowReader> sequentially(RowSource &source) {
    return std::make_unique<SequentialReader>(source);
}

}  // namespace psdtool
