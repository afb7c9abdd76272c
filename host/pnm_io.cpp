/*
 * Reads binary Netpbm files into an Image, writes one out, and maps file extensions to formats and
 * back. A read takes the whole file into memory, walks its header with a HeaderReader whose
 * position only moves forward, sizes the image from what it found, then copies the pixel bytes in
 * one block. The header has to be parsed to its end before that position marks where the pixels
 * start.
 */
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/raster_io.h"

namespace psdtool {

RasterFormat formatFromExtension(const std::string &path) {
    // What follows the last dot decides, in lower case: "A.PNG" gives "png". A dot in a folder
    // name counts too, so "v1.2/scan" gives "2/scan" and ends as Unknown.
    const size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") return RasterFormat::Png;
    if (ext == "pbm") return RasterFormat::Pbm;
    if (ext == "pgm") return RasterFormat::Pgm;
    if (ext == "ppm") return RasterFormat::Ppm;
    if (ext == "pam") return RasterFormat::Pam;
    if (ext == "psd") return RasterFormat::Psd;
    return RasterFormat::Unknown;
}

const char *extensionOf(RasterFormat format) {
    switch (format) {
    case RasterFormat::Png: return "png";
    case RasterFormat::Pbm: return "pbm";
    case RasterFormat::Pgm: return "pgm";
    case RasterFormat::Ppm: return "ppm";
    case RasterFormat::Pam: return "pam";
    case RasterFormat::Psd: return "psd";
    case RasterFormat::Unknown: break;
    }
    return "";
}

namespace {

// Netpbm header tokens: numbers and words separated by white space, with
// comments from # to the end of a line.
class HeaderReader {
public:
    explicit HeaderReader(const std::string &bytes) : bytes_(bytes) {}
    // Stops on the white space after the token without consuming it, which dataStart relies on. A
    // # opens a comment only between tokens. False means the bytes ran out.
    bool token(std::string &out) {
        skipSpace();
        out.clear();
        while (at_ < bytes_.size() && !std::isspace(static_cast<unsigned char>(bytes_[at_]))) out += bytes_[at_++];
        return !out.empty();
    }
    bool number(long &out) {
        std::string t;
        // At most nine digits, so the largest value, 999999999, fits a 32-bit long and the later
        // int32_t casts. A refused token is consumed all the same, and out keeps its old value.
        if (!token(t) || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9) return false;
        out = std::stol(t);
        return true;
    }
    // The single white-space byte that ends a P4/P5/P6 header.
    size_t dataStart() const { return at_ + 1; }
    size_t position() const { return at_; }
    void skipLine() {
        while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
        if (at_ < bytes_.size()) ++at_;
    }

private:
    void skipSpace() {
        while (at_ < bytes_.size()) {
            if (bytes_[at_] == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
            } else if (std::isspace(static_cast<unsigned char>(bytes_[at_]))) {
                ++at_;
            } else {
                break;
            }
        }
    }
    const std::string &bytes_;
    size_t at_ = 0;
};

bool readPamHeader(HeaderReader &h, Image &image, long &maxValue, std::string &why) {
    // A line that is absent or holds no valid number leaves its -1 here, and the range check below
    // refuses the header.
    long width = -1, height = -1, depth = -1;
    std::string key, tupleType;
    while (h.token(key)) {
        if (key == "ENDHDR") break;
        if (key == "WIDTH") h.number(width);
        else if (key == "HEIGHT") h.number(height);
        else if (key == "DEPTH") h.number(depth);
        else if (key == "MAXVAL") h.number(maxValue);
        else if (key == "TUPLTYPE") h.token(tupleType);
        else h.skipLine();
    }
    if (width < 0 || height < 0 || depth < 1 || depth > 4 || maxValue < 1 || maxValue > 65535) {
        why = "unsupported PAM header";
        return false;
    }
    // The depth alone picks the kind: depth 2 takes kinds[1], GreyAlpha. The check above keeps the
    // index within 0 to 3.
    static const ImageKind kinds[] = {ImageKind::Grey, ImageKind::GreyAlpha, ImageKind::Rgb, ImageKind::Rgba};
    image.kind = kinds[depth - 1];
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    return true;
}

}  // namespace

bool readPnm(const std::string &path, Image &image, std::string &why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open it for reading";
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HeaderReader h(bytes);
    std::string magic;
    h.token(magic);
    image = Image{};
    long width = 0, height = 0, maxValue = 1;
    if (magic == "P4" || magic == "P5" || magic == "P6") {
        // A P4 header has no maximum value, so maxValue keeps its initial 1 and passes the range
        // check.
        if (!h.number(width) || !h.number(height) || (magic != "P4" && !h.number(maxValue)) || maxValue < 1 ||
            maxValue > 65535) {
            why = "not a readable Netpbm header";
            return false;
        }
        image.kind = magic == "P4" ? ImageKind::Bitmap : magic == "P5" ? ImageKind::Grey : ImageKind::Rgb;
        image.width = static_cast<int32_t>(width);
        image.height = static_cast<int32_t>(height);
    } else if (magic == "P7") {
        if (!readPamHeader(h, image, maxValue, why)) return false;
        // Parsing stopped right behind ENDHDR; the pixels begin after the end of that line.
        h.skipLine();
    } else {
        why = "not a binary Netpbm file";
        return false;
    }
    image.bitDepth = image.kind == ImageKind::Bitmap ? 1 : maxValue > 255 ? 16 : 8;
    const size_t start = magic == "P7" ? h.position() : h.dataStart();
    image.allocate();
    // The first test keeps the subtraction from wrapping round: a file that ends at its last
    // header number has a start one past its size.
    if (bytes.size() < start || bytes.size() - start < image.pixels.size()) {
        why = "the file ends inside its pixels";
        return false;
    }
    std::copy(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start + image.pixels.size()),
              image.pixels.begin());
    return true;
}

bool writePnm(const std::string &path, RasterFormat format, const Image &image, std::string &why) {
    std::ostringstream head;
    const int maxValue = image.bitDepth == 16 ? 65535 : 255;
    switch (format) {
    case RasterFormat::Pbm: head << "P4\n" << image.width << " " << image.height << "\n"; break;
    case RasterFormat::Pgm: head << "P5\n" << image.width << " " << image.height << "\n" << maxValue << "\n"; break;
    case RasterFormat::Ppm: head << "P6\n" << image.width << " " << image.height << "\n" << maxValue << "\n"; break;
    // Any other format is written as PAM. The type name is looked up by channel count, which must
    // be 1 to 4.
    default: {
        static const char *types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        head << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height << "\nDEPTH " << image.channels()
             << "\nMAXVAL " << maxValue << "\nTUPLTYPE " << types[image.channels() - 1] << "\nENDHDR\n";
    }
    }
    std::ofstream out(path, std::ios::binary);
    const std::string h = head.str();
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    out.write(reinterpret_cast<const char *>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    // Flushing brings out errors of bytes still buffered. A failed open or write also leaves the
    // stream failed, so one test covers all three.
    out.flush();
    if (!out) {
        why = "write failed";
        return false;
    }
    return true;
}

}  // namespace psdtool
