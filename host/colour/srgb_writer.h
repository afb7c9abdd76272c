// Rows converted from the picture's embedded profile to sRGB, a row at a
// time, on their way to the next writer: for the web, for viewers without
// colour management and for thumbnails, which file managers show as they
// are. RGB and RGBA become sRGB (alpha as it is), grey stays grey in
// sRGB's tone curve, an indexed palette is converted once. LittleCMS 2
// does the converting, where the build has it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/rows/picture_facts.h"
#include "host/rows/row_stream.h"

namespace psdhost {

// True where this build can convert colours.
bool colourConversionAvailable();

// A picture whose samples are in a profile other than sRGB.
bool needsSrgbConversion(const PictureFacts &facts);

// The facts of a picture once converted: sRGB, its resolution kept.
PictureFacts convertedToSrgb(const PictureFacts &facts);

// Whether rows asked for in sRGB are converted: the build can, and the
// picture is in another profile.
bool convertsToSrgb(const PictureFacts &facts, bool asked);

// The facts of the rows delivered: converted to sRGB where they are, as
// the picture's otherwise.
PictureFacts factsOfRows(const PictureFacts &facts, bool srgbAsked);

// A profile LittleCMS cannot convert from leaves the rows as they are,
// with a note: a picture never fails for its profile.
class SrgbWriter : public RowWriter {
public:
    // facts.iccProfile holds the profile the rows are in.
    SrgbWriter(RowWriter &next, const PictureFacts &facts, std::vector<std::string> &notes);
    ~SrgbWriter() override;
    bool begin(const RowFormat &format, std::string &why) override;
    bool writeRow(const uint8_t *row, std::string &why) override;
    bool finish(std::string &why) override { return next_.finish(why); }

private:
    bool passUnconverted(const RowFormat &format, std::string &why);
    struct Transform;
    RowWriter &next_;
    std::vector<uint8_t> profile_;
    std::vector<std::string> &notes_;
    std::unique_ptr<Transform> transform_;  // none: rows pass as they are (bitmaps, palettes done at begin)
    std::vector<uint8_t> out_;
    size_t width_ = 0;
};

}  // namespace psdhost
