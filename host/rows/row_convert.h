// Changes of pixel kind, one row at a time, between what a reader gives and
// what a writer takes. What is lost on the way (alpha, the low byte of
// 16-bit samples, colour) is said once, as a warning.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/rows/row_format.h"
#include "host/rows/row_stream.h"

namespace psdhost {

enum class TargetKind {
    Same,    // rows pass unchanged
    Bitmap,  // 1 bit, black below half luma
    Grey8,   // 8-bit grey, luma of colour, high byte of 16-bit grey
    Rgb8,    // 8-bit RGB without alpha
    Rgba8,   // 8-bit RGB with the source's alpha (grey and alpha as RGBA)
};

class RowConverter {
public:
    RowConverter(const RowFormat &from, TargetKind to, std::vector<std::string> &warnings);
    const RowFormat &output() const { return out_; }
    bool changesRows() const { return target_ != TargetKind::Same; }
    // in: a row of the source format; out: output().rowBytes() bytes. One
    // thread at a time: a 16-bit row passes through a buffer of its own.
    void convert(const uint8_t *in, uint8_t *out) const;

private:
    void convertEach(const uint8_t *in, uint8_t *out, size_t width) const;
    void convertByTable(const uint8_t *in, uint8_t *out) const;

    RowFormat from_, out_;
    TargetKind target_;
    // Where a source byte is one pixel (8-bit grey, indexed) or eight
    // (bitmap): the output of each byte's value, as convertEach gives it.
    std::vector<uint8_t> byValue_;
    size_t valueBytes_ = 0;  // of one entry
    // 16-bit rows go through 8 bits: their samples reduced, then converted
    // as that 8-bit row is (its table and all), which is what the pixel by
    // pixel conversion does a sample at a time.
    std::shared_ptr<const RowConverter> afterReduction_;
    mutable std::vector<uint8_t> reduced_;
};

// What a document of this module can hold: 1-bit, 8-bit grey or indexed,
// 24-bit RGB. depth 0 picks it from the kind. False with a reason when the
// depth or the palette cannot be written.
bool documentTarget(const RowFormat &from, int depth, TargetKind &target, int &documentDepth, std::string &why);

// A writer that converts each row before handing it on, to a target chosen
// from the format begin() receives.
class ConvertingWriter : public RowWriter {
public:
    using TargetChoice = std::function<bool(const RowFormat &from, TargetKind &target, std::string &why)>;
    ConvertingWriter(RowWriter &next, TargetChoice choose, std::vector<std::string> &warnings)
        : next_(next), choose_(std::move(choose)), warnings_(warnings) {}
    bool begin(const RowFormat &format, std::string &why) override;
    bool writeRow(const uint8_t *row, std::string &why) override;
    bool finish(std::string &why) override { return next_.finish(why); }

private:
    RowWriter &next_;
    TargetChoice choose_;
    std::vector<std::string> &warnings_;
    std::vector<RowConverter> converter_;  // empty until begin
    std::vector<uint8_t> converted_;
};

// Rows of a source, converted as they are asked for.
class ConvertedSource : public RowSource {
public:
    ConvertedSource(RowSource &source, TargetKind to, std::vector<std::string> &warnings)
        : source_(source), converter_(source.format(), to, warnings), in_(source.format().rowBytes()) {}
    const RowFormat &format() const override { return converter_.output(); }
    bool rowAt(int32_t y, uint8_t *out, std::string &why) override;

private:
    RowSource &source_;
    RowConverter converter_;
    std::vector<uint8_t> in_;
};

}  // namespace psdhost
