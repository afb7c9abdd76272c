// PNG support for a psdtool built without libpng.
#include "psdtool/png.h"

namespace psdtool {

using namespace psdhost;

namespace {

class NoPng : public RowWriter {
public:
    bool begin(const RowFormat &, std::string &why) override { return refuse(why); }
    bool writeRow(const uint8_t *, std::string &why) override { return refuse(why); }
    bool finish(std::string &why) override { return refuse(why); }

private:
    static bool refuse(std::string &why) {
        why = "this psdtool was built without PNG support";
        return false;
    }
};

}  // namespace

std::unique_ptr<RowReader> openPng(const std::string &, std::string &why) {
    why = "this psdtool was built without PNG support";
    return nullptr;
}

std::unique_ptr<RowWriter> pngWriter(const std::string &, PngEffort, unsigned, const psdhost::PictureFacts *) {
    return std::make_unique<NoPng>();
}

}  // namespace psdtool
