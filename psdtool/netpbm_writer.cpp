/*
 * Writes a picture as a binary Netpbm file, row by row. begin() must come first: it opens the
 * path, sets the row size that writeRow() relies on and puts out the header, and finish() then
 * closes the file. Rows go out byte for byte, so the caller must already have brought them to a
 * kind the flavour holds.
 */
#include <string>

#include "host/system/buffered_file.h"
#include "psdtool/netpbm.h"

namespace psdtool {

using namespace psdhost;

namespace {

std::string headerOf(RasterFormat format, const RowFormat &f) {
    const std::string size = std::to_string(f.width) + " " + std::to_string(f.height) + "\n";
    const std::string maxValue = f.bitDepth == 16 ? "65535\n" : "255\n";
    switch (format) {
    case RasterFormat::Pbm: return "P4\n" + size;
    case RasterFormat::Pgm: return "P5\n" + size + maxValue;
    case RasterFormat::Ppm: return "P6\n" + size + maxValue;
    default: break;
    }
    static const char *types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    // The tuple type is picked by channel count, which must be 1 to 4: 16-bit RGB gives DEPTH 3,
    // MAXVAL 65535 and RGB. maxValue brings its own newline.
    return "P7\nWIDTH " + std::to_string(f.width) + "\nHEIGHT " + std::to_string(f.height) + "\nDEPTH " +
           std::to_string(f.channels()) + "\nMAXVAL " + maxValue + "TUPLTYPE " + types[f.channels() - 1] +
           "\nENDHDR\n";
}

class NetpbmWriter : public RowWriter {
public:
    NetpbmWriter(std::string path, RasterFormat format) : path_(std::move(path)), format_(format) {}
    bool begin(const RowFormat &format, std::string &why) override {
        rowBytes_ = format.rowBytes();
        if (!file_.open(path_, "wb", why)) {
            why = "cannot open it for writing: " + why;
            return false;
        }
        const std::string header = headerOf(format_, format);
        // Widened to 64 bits before multiplying, so a large picture cannot wrap a 32-bit size_t.
        // An 8-bit RGB picture of 100 x 50 expects 14 + 300 x 50 = 15014 bytes.
        file_.expectLength(header.size() + uint64_t{rowBytes_} * static_cast<uint64_t>(format.height));
        return checked(file_.write(header.data(), header.size()), why);
    }
    bool writeRow(const uint8_t *row, std::string &why) override { return checked(file_.write(row, rowBytes_), why); }
    bool finish(std::string &why) override { return checked(file_.close(), why); }

private:
    bool checked(bool ok, std::string &why) const {
        if (!ok) why = file_.failure();
        return ok;
    }
    std::string path_;
    RasterFormat format_;
    size_t rowBytes_ = 0;
    BufferedFile file_;
};

}  // namespace

std::unique_ptr<RowWriter> netpbmWriter(const std::string &path, RasterFormat format) {
    return std::make_unique<NetpbmWriter>(path, format);
}

}  // namespace psdtool
