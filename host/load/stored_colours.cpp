#include "host/load/stored_colours.h"

namespace psdhost {

namespace {

// Takes rows until one breaks the white matte's bound, then stops the load.
class MatteCheck : public RowWriter {
public:
    bool begin(const RowFormat &format, std::string &) override {
        bound_.begin(format);
        return true;
    }
    bool writeRow(const uint8_t *row, std::string &) override { return bound_.look(row); }
    bool finish(std::string &) override { return true; }
    StoredColours colours() const { return bound_.colours(); }

private:
    MatteBound bound_;
};

}  // namespace

StoredColours storedColoursOf(const FilterLibrary &lib, const std::string &path, const DocumentInfo &document) {
    MatteCheck check;
    std::string why;
    loadDocumentBesideWriter(lib, path, document, check, why, false);
    return check.colours();
}

}  // namespace psdhost
