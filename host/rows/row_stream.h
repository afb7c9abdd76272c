// The three ways rows move: a reader hands them out top row first, a writer
// takes them top row first, and a random-access source hands out any row on
// request (a document save asks for every row once per channel).
#pragma once

#include <cstdint>
#include <string>

#include "host/rows/picture_facts.h"
#include "host/rows/row_format.h"

namespace psdhost {

// What a load returns when its writer failed: the host's row callback
// returns it and the filter hands it back unchanged.
constexpr int32_t kWriterFailed = -1000;

class RowReader {
public:
    virtual ~RowReader() = default;
    virtual const RowFormat &format() const = 0;
    // Fills out (format().rowBytes() bytes) with the next row.
    virtual bool readRow(uint8_t *out, std::string &why) = 0;
    // What the picture says of its colours and size; none by default.
    virtual const PictureFacts &facts() const {
        static const PictureFacts none;
        return none;
    }
};

class RowWriter {
public:
    virtual ~RowWriter() = default;
    // Once, before the first row.
    virtual bool begin(const RowFormat &format, std::string &why) = 0;
    virtual bool writeRow(const uint8_t *row, std::string &why) = 0;
    // Once, after the last row; false when anything written did not reach the file.
    virtual bool finish(std::string &why) = 0;
};

class RowSource {
public:
    virtual ~RowSource() = default;
    virtual const RowFormat &format() const = 0;
    virtual bool rowAt(int32_t y, uint8_t *out, std::string &why) = 0;
};

}  // namespace psdhost
