// A document's front matter, everything that precedes its image data, read
// in one pass of one open file, each read bounded by its section's length
// and the file's size, safe on hostile input: the header and section
// extents, the colour table, the image resources hosts ask about, what the
// layer section says of transparency, and how far the row-length table
// says the packed rows reach. Every question about a document (its
// description, limits, transparency, notes, palette) asks this map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/document/document_header.h"
#include "host/document/image_resources.h"
#include "host/rows/row_format.h"
#include "psd/format.h"

namespace psdhost {

struct FrontMatter {
    std::string problem;      // why the file cannot be read as an input; empty when it can
    uint8_t prefix[8] = {};   // the file's first bytes, which say what it is
    size_t prefixLength = 0;
    bool complete = false;    // header holds every field up to the image data
    std::string why;          // why not, when the header was read but the rest not
    DocumentHeader header;
    std::vector<Rgb> palette;               // an indexed document's colour table
    bool savedWithComposite = true;         // false: the merged image is a placeholder
    std::vector<uint32_t> alphaIdentifiers; // one for each extra channel, 0 for transparency
    bool layersMarkTransparency = false;    // the layer section marks the first extra channel so
    std::vector<uint8_t> iccProfile;        // the embedded profile's bytes; empty for none
    bool iccProfileTooLarge = false;        // one was there, beyond what is kept
    // The resolution resource: pixels per inch across and down (0: none),
    // and the unit the document shows them in (1 inches, 2 centimetres).
    double ppiX = 0, ppiY = 0;
    int16_t resolutionUnit = 0;
    // Of the first channels read (four, five of CMYK), where each one's packed
    // rows end, as the table says, and whether the last row of the first
    // one to reach past the file's end still holds every packet it needs.
    // Only the first packedExamined channels' are known (-1 for the rest);
    // rowsSeenEnd is where the rows of the table that was read end, those
    // of a channel read in part included.
    int64_t packedEnd[kMaxChannelsRead] = {-1, -1, -1, -1, -1};
    bool lastRowCutWhole[kMaxChannelsRead] = {};
    bool tableInFile = false;
    int packedExamined = 0;
    int64_t rowsSeenEnd = -1;
};

// How far past the image data's offset the front matter is read.
enum class Reach {
    // What a description needs: nothing past 64 KiB beyond the offset,
    // whatever the document's size, so a row-length table longer than
    // that is read in part.
    Description,
    // What a load relies on before its first row: the whole table.
    Load,
};

// Reads the front matter of the file at path, opening it once.
FrontMatter readFrontMatter(const std::string &path, Reach reach);

enum class PackedRows { InFile, PastTheEnd, NotExamined };

// Whether a load of `channels` channels finds every packed row it needs
// in the file (the last one possibly cut after its last packet), as far
// as the table was read.
PackedRows packedRowsOf(const FrontMatter &f, int64_t channels);

}  // namespace psdhost
