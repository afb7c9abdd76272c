/*
 * Keeps equal-length rows back to back in a temporary file, so a row's place follows from its
 * number. After begin, writeRow writes wherever the stream stands, while rowAt and rewriteRow seek
 * first. The file stays open after finish, ready for rowAt.
 */
#include "psdtool/row_spool.h"

namespace psdtool {

using namespace psdhost;

bool RowSpool::begin(const RowFormat &format, std::string &why) {
    format_ = format;
    if (!file_.open("", "w+b", why)) {
        why = "cannot make a temporary file: " + why;
        return false;
    }
    return true;
}

bool RowSpool::writeRow(const uint8_t *row, std::string &why) {
    if (!file_.write(row, format_.rowBytes())) {
        why = "cannot write the temporary file (is the disk full?)";
        return false;
    }
    return true;
}

bool RowSpool::finish(std::string &why) {
    // Pushes out bytes still buffered, so a full disk is reported here.
    if (std::fflush(file_.get()) != 0) {
        why = "cannot write the temporary file (is the disk full?)";
        return false;
    }
    return true;
}

// A C stream must be repositioned between a read and a write; seeking to
// where it stands costs nothing but keeps that rule.
bool RowSpool::seekRow(int32_t y) {
    // Widened before multiplying: row 50,000 of 90,000-byte rows starts at 4,500,000,000, beyond
    // 32 bits.
    const uint64_t at = uint64_t(y) * format_.rowBytes();
    return file_.seek(at);
}

bool RowSpool::rewriteRow(int32_t y, const uint8_t *row, std::string &why) {
    // Reading row y leaves the stream at row y + 1, so without this seek the write would land one
    // row late.
    if (!seekRow(y)) {
        why = "cannot reach row " + std::to_string(y) + " of the temporary file";
        return false;
    }
    return writeRow(row, why);
}

bool RowSpool::rowAt(int32_t y, uint8_t *out, std::string &why) {
    if (!seekRow(y) || !file_.read(out, format_.rowBytes())) {
        why = "cannot read row " + std::to_string(y) + " of the temporary file";
        return false;
    }
    return true;
}

}  // namespace psdtool
