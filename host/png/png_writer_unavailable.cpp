// PNG output for a build without zlib: a writer that refuses.
#include "host/png/png_writer.h"

namespace psdhost {

namespace {

class NoPng : public RowWriter {
public:
    bool begin(const RowFormat &, std::string &why) override { return refuse(why); }
    bool writeRow(const uint8_t *, std::string &why) override { return refuse(why); }
    bool finish(std::string &why) override { return refuse(why); }

private:
    static bool refuse(std::string &why) {
        why = "this build has no PNG support (zlib)";
        return false;
    }
};

}  // namespace

unsigned pngThreadsFor(unsigned) { return 1; }

std::unique_ptr<RowWriter> pngWriter(const std::string &, PngEffort, unsigned, const PictureFacts *) {
    return std::make_unique<NoPng>();
}

}  // namespace psdhost
