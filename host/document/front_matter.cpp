#include "host/document/front_matter.h"

#include <algorithm>
#include <cstring>

#include "host/system/buffered_file.h"
#include "host/system/output_file.h"

namespace psdhost {

namespace {

constexpr size_t kFrontMatterReads = 8 * 1024;
// Profiles of print processes reach a few megabytes; a larger one is no
// profile anyone embeds, and is left out with a note.
constexpr uint32_t kLargestProfile = 16u << 20;

// The header's fields and where the sections behind it begin and end, as
// their lengths say; false when the file ends first.
bool readExtents(BoundedReader r, FrontMatter &f) {
    uint8_t raw[psd::kHeaderSize];
    if (!r.at(0, raw, sizeof raw)) {
        f.why = "the file ends inside the document header";
        return false;
    }
    const psd::PsdHeader p = psd::decodeHeader(raw);
    DocumentHeader &h = f.header;
    static_cast<psd::PsdHeader &>(h) = p;
    // The colour data's length is the header's last field; the resources
    // and layer sections follow it, each behind its own length.
    const int64_t resources = psd::kHeaderSize + int64_t{static_cast<uint32_t>(p.colorDataLength)};
    uint32_t resourcesLength = 0;
    uint16_t compression = 0;
    uint8_t layersLength[8];
    const int32_t layersLengthBytes = psd::layerSectionLengthBytes(p.version);
    if (!r.be32At(resources, resourcesLength) ||
        !r.at(resources + 4 + int64_t{resourcesLength}, layersLength, static_cast<size_t>(layersLengthBytes))) {
        f.why = "the file ends before the image data";
        return false;
    }
    // A length past what a file can hold (2^63) stays past the file's end.
    const uint64_t layers = layersLengthBytes == 8 ? psd::readBe64(layersLength) : psd::readBe32(layersLength);
    h.resourcesStart = resources + 4;
    h.resourcesEnd = h.resourcesStart + int64_t{resourcesLength};
    h.layersStart = h.resourcesEnd + layersLengthBytes;
    h.layersEnd = h.layersStart + static_cast<int64_t>(std::min<uint64_t>(layers, uint64_t{1} << 62));
    if (!r.be16At(h.layersEnd, compression)) {
        f.why = "the file ends before the image data";
        return false;
    }
    h.compression = compression;
    h.dataStart = h.layersEnd + 2;
    return true;
}

// An indexed document's colour table: 256 reds, 256 greens, 256 blues.
void readPalette(BoundedReader r, FrontMatter &f) {
    const DocumentHeader &h = f.header;
    uint8_t table[psd::kColorTableSize];
    if (h.mode != psd::PSD_MODE_INDEXED || h.resourcesStart - 4 - psd::kHeaderSize < psd::kColorTableSize ||
        !r.at(psd::kColorTableOffset, table, sizeof table))
        return;
    for (int i = 0; i < 256; ++i) f.palette.push_back(Rgb{table[i], table[256 + i], table[512 + i]});
}

void readResources(BoundedReader r, FrontMatter &f) {
    const DocumentHeader &h = f.header;
    BoundedReader resources = r.upTo(h.resourcesEnd);
    static const uint16_t kWanted[] = {psd::kResourceVersionInfo, psd::kResourceAlphaIdentifiers,
                                       psd::kResourceIccProfile, psd::kResourceResolution};
    ResourceBody found[4];
    findResources(resources, h.resourcesStart, h.resourcesEnd, kWanted, found, 4);
    const ResourceBody &version = found[0], &ids = found[1], &icc = found[2], &resolution = found[3];
    // The version information says, in the byte after its version, whether
    // the document was saved with its real merged image.
    uint8_t hasRealMergedData = 1;
    if (version.start >= 0 && version.size >= 5 && resources.at(version.start + 4, &hasRealMergedData, 1))
        f.savedWithComposite = hasRealMergedData != 0;
    for (uint32_t i = 0; ids.start >= 0 && i + 4 <= ids.size && f.alphaIdentifiers.size() < 64; i += 4) {
        uint32_t v = 0;
        if (!resources.be32At(ids.start + i, v)) break;
        f.alphaIdentifiers.push_back(v);
    }
    if (icc.start >= 0 && icc.size > kLargestProfile) f.iccProfileTooLarge = true;
    if (icc.start >= 0 && icc.size <= kLargestProfile) {
        f.iccProfile.resize(icc.size);
        if (!resources.at(icc.start, f.iccProfile.data(), icc.size)) f.iccProfile.clear();
    }
    // hRes (16.16 pixels per inch), its display unit, the width's unit,
    // then the same three down.
    uint8_t res[16];
    if (resolution.start >= 0 && resolution.size >= sizeof res && resources.at(resolution.start, res, sizeof res)) {
        // Below a pixel an inch is no print size anyone set.
        const double x = psd::readBe32(res) / 65536.0, y = psd::readBe32(res + 8) / 65536.0;
        if (x >= 1 && y >= 1) {
            f.ppiX = x;
            f.ppiY = y;
            f.resolutionUnit = static_cast<int16_t>(psd::readBe16(res + 4));
        }
    }
}

// A negative layer count, or a tagged block of merged transparency, marks
// the first extra channel as transparency.
bool layerSectionMarksTransparency(BoundedReader r, int64_t start, int64_t end) {
    uint32_t layerInfoLength = 0;
    if (!r.be32At(start, layerInfoLength)) return false;
    uint16_t count = 0;
    if (layerInfoLength >= 2 && r.be16At(start + 4, count) && static_cast<int16_t>(count) < 0) return true;
    const int64_t mask = start + 4 + int64_t{layerInfoLength};
    uint32_t maskLength = 0;
    if (!r.be32At(mask, maskLength)) return false;
    int64_t at = mask + 4 + int64_t{maskLength};
    for (int block = 0; block < kMostBlocks && at + 12 <= end; ++block) {
        char head[8];
        uint32_t length = 0;
        if (!r.at(at, head, 8)) return false;
        const bool tagged = psd::hasSignature(head, psd::kBlockSignature) || psd::hasSignature(head, psd::kLargeBlockSignature);
        if (!tagged || !r.be32At(at + 8, length)) return false;
        for (const char *key : {"Mtrn", "Mt16", "Mt32"})
            if (std::memcmp(head + 4, key, 4) == 0) return true;
        at += 12 + ((int64_t{length} + 3) & ~int64_t{3});  // blocks are padded to four bytes
    }
    return false;
}

// The last packed row of a channel, which the file's end cuts short, still
// loads when the bytes there hold every packet it needs (writers end rows
// with a no-op byte that a truncated copy may lack), as the load decides.
bool cutRowHoldsItsPackets(BoundedReader r, const DocumentHeader &h, int64_t rowStart) {
    if (rowStart >= h.fileSize) return false;
    // Fewer bytes than the row's entry: at most 65,535 in version 1; a
    // large document's entry may claim more, so the bytes are capped.
    if (h.fileSize - rowStart > (int64_t{1} << 24)) return false;
    std::vector<uint8_t> present(static_cast<size_t>(h.fileSize - rowStart));
    if (!r.at(rowStart, present.data(), present.size())) return false;
    return psd::packedBytesNeeded(present.data(), static_cast<int32_t>(present.size()),
                                  psd::channelRowLength(h.depth, h.width)) >= 0;
}

// Past the image data's offset a description reads at most this far,
// the reading block's bytes beyond the last one it needs included.
constexpr int64_t kDescriptionReach = 64 * 1024;

// The end of the bytes a reading may need, past which it stops.
int64_t neededBytesEnd(const DocumentHeader &h, Reach reach) {
    return reach == Reach::Load ? h.fileSize : h.dataStart + kDescriptionReach - int64_t{kFrontMatterReads};
}

// Where each of the first placed channels' packed rows end. Only read once
// the table is known to fit the file (2 x channels x height bytes), and
// only as far as the reach allows: a channel whose entries, or whose cut
// last row, lie beyond it is left unexamined, with the rows seen so far.
void readPackedExtents(BoundedReader r, FrontMatter &f, Reach reach) {
    const DocumentHeader &h = f.header;
    const int32_t entry = psd::rowLengthEntryBytes(h.version);
    const int64_t table = entry * int64_t{h.channels} * h.height;
    if (h.compression != psd::PSD_COMPRESSION_RLE || h.channels < 1 || h.height < 1 || h.dataStart + table > h.fileSize)
        return;
    f.tableInFile = true;
    const int64_t stop = neededBytesEnd(h, reach);
    int64_t end = h.dataStart + table;
    f.rowsSeenEnd = end;
    // A block of entries at a time: memory stays a block whatever the height.
    constexpr int64_t kEntriesABlock = 16 * 1024;
    uint8_t entries[4 * kEntriesABlock];
    // CMYK's alpha is a fifth channel; no other kind reads one.
    const int read = h.mode == psd::PSD_MODE_CMYK ? kMaxChannelsRead : psd::kMaxPlacedChannels;
    for (int c = 0; c < std::min<int>(h.channels, read); ++c) {
        const int64_t channelStart = h.dataStart + entry * int64_t{c} * h.height;
        uint32_t last = 0;
        for (int64_t row = 0; row < h.height; row += kEntriesABlock) {
            const int64_t reachable = (stop - channelStart) / entry - row;  // entries before the stop
            const int64_t count = std::min<int64_t>({kEntriesABlock, h.height - row, reachable});
            if (count <= 0) return;
            // A table that fits the file but cannot be read is as good as none.
            if (!r.at(channelStart + entry * row, entries, static_cast<size_t>(entry * count))) {
                f.tableInFile = false;
                return;
            }
            for (int64_t i = 0; i < count; ++i) end += last = psd::readRowLength(entries + entry * i, entry);
            // Rows before a channel's last one are whole or the load fails.
            f.rowsSeenEnd = row + count < h.height ? end : end - last;
            if (row + count < h.height && count < kEntriesABlock) return;
        }
        const bool cut = end > h.fileSize;
        if (cut && h.fileSize > stop) return;
        f.packedEnd[c] = end;
        f.lastRowCutWhole[c] = cut && cutRowHoldsItsPackets(r, h, end - last);
        f.packedExamined = c + 1;
        f.rowsSeenEnd = end;
    }
}

}  // namespace

FrontMatter readFrontMatter(const std::string &path, Reach reach) {
    FrontMatter f;
    f.problem = inputProblem(path);
    if (!f.problem.empty()) return f;
    BufferedFile file;
    std::string why;
    // Small reads: the front matter is a few kilobytes of a document that
    // may be gigabytes, read at a few places.
    if (!file.open(path, "rb", why, kFrontMatterReads)) {
        f.problem = "cannot open it: " + why;
        return f;
    }
    f.header.fileSize = file.size();
    BoundedReader r(file, f.header.fileSize);
    f.prefixLength = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(f.header.fileSize, sizeof f.prefix)));
    if (!r.at(0, f.prefix, f.prefixLength)) f.prefixLength = 0;
    if (!readExtents(r, f)) return f;
    f.complete = true;
    readPalette(r, f);
    readResources(r, f);
    f.layersMarkTransparency = layerSectionMarksTransparency(r.upTo(f.header.layersEnd), f.header.layersStart,
                                                             f.header.layersEnd);
    readPackedExtents(r, f, reach);
    return f;
}

PackedRows packedRowsOf(const FrontMatter &f, int64_t channels) {
    const int64_t last = std::min<int64_t>(channels, kMaxChannelsRead) - 1;
    if (last < 0 || !f.tableInFile) return PackedRows::PastTheEnd;
    if (last < f.packedExamined)
        return f.packedEnd[last] <= f.header.fileSize || f.lastRowCutWhole[last] ? PackedRows::InFile
                                                                                  : PackedRows::PastTheEnd;
    // Rows the table was not read for follow the ones it was: those must
    // be whole.
    return f.rowsSeenEnd > f.header.fileSize ? PackedRows::PastTheEnd : PackedRows::NotExamined;
}

}  // namespace psdhost
