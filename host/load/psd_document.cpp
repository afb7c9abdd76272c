/*
 * Describes, loads and saves documents, turning the filter's callbacks into calls on a RowWriter
 * or a RowSource. A load may go in bands, through a relay or straight to loadDocument, which
 * passes some kinds to the library's own reader and lets the filter push the others row by row
 * into deliverRow. A save runs the other way: the filter calls back for its buffers, then pulls
 * rows by number. Each call keeps its state in a session on its own stack, reached through
 * hostData, so the session holds only while the filter's call runs.
 */
#include "host/load/psd_document.h"

#include <cstring>
#include <new>
#include <vector>

#include "filter/krn.h"
#include "host/document/document_limits.h"
#include "host/load/banded_load.h"
#include "host/load/merged_image_reader.h"
#include "host/rows/row_relay.h"

namespace psdhost {

DocumentInfo describeDocument(const FilterLibrary &lib, const std::string &path) {
    DocumentInfo d;
    const FltFileHandle file = lib.kernel.fileOpen(path.c_str(), KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD);
    if (file < 0) {
        d.status = FLT_ERR_OPEN;
        return d;
    }
    // Cleared first, because an empty name is read below as an uncompressed document.
    std::memset(d.info.compressionName, 0, sizeof d.info.compressionName);
    FltInfoParams p{};
    p.fileHandle = file;
    p.fileInfo = &d.info;
    d.status = lib.info(&p);
    // Closed before the status is looked at, so that a failed description releases the file too.
    lib.kernel.fileClose(file);
    if (d.status == FLT_SUCCESS) d.compressed = d.info.compressionName[0] != '\0';
    return d;
}

namespace {

// A load's state, reached from the target's hostData in the row callback.
struct LoadSession {
    const KernelCalls *kernel;
    const FltFileInfo *info;
    RowWriter *writer;
    std::string *why;
    // The number of rows the writer has accepted, and so the only index deliverRow takes next.
    int32_t nextRow = 0;
};

// The rows' kind is known once the filter's colour set-up has run, that is
// when the first row arrives.
RowFormat formatOfTarget(const KernelCalls &k, const FltBitmap &target, const FltFileInfo &info) {
    // Eight bits with 256 colours may be grey or indexed; only an answer of 1 from paletteIsGray
    // makes it grey, and any other counts as indexed.
    const bool indexed = target.bitsPerPixel == 8 && target.colorCount == 256 && k.paletteIsGray(&target) != 1;
    RowFormat f = rowsOfDepth(target.bitsPerPixel, info.width, info.height, indexed);
    if (!indexed) return f;
    const FltColorEntry *e = k.paletteEntries(target.palette);
    for (int i = 0; e != nullptr && i < k.paletteCount(target.palette); ++i)
        f.palette.push_back(Rgb{e[i].red, e[i].green, e[i].blue});
    return f;
}

// Nothing may unwind through the filter: every failure here, an exception
// included, becomes kWriterFailed with its reason.
int32_t FLT_CALL deliverRow(int32_t, FltBitmap *bitmap, uint8_t *row, int32_t, int32_t rowIndex, int32_t, int32_t) {
    auto &s = *static_cast<LoadSession *>(bitmap->hostData);
    try {
        // writeRow is given no row number, so order is all that places a row: after row 0, a
        // second row 0 or a row 2 ends the load.
        if (rowIndex != s.nextRow) {
            *s.why = "the filter delivered row " + std::to_string(rowIndex) + " out of order";
            return kWriterFailed;
        }
        if (rowIndex == 0 && !s.writer->begin(formatOfTarget(*s.kernel, *bitmap, *s.info), *s.why)) return kWriterFailed;
        // The row has the target's bytesPerLine bytes, at least a row of the format.
        if (!s.writer->writeRow(row, *s.why)) return kWriterFailed;
        ++s.nextRow;
        return 1;
    } catch (const std::bad_alloc &) {
        *s.why = "out of memory";
    } catch (...) {
        *s.why = "an unexpected failure in the row callback";
    }
    return kWriterFailed;
}

// Clearing the pointer makes a second call harmless; a target without colours or without a palette
// is left alone.
void freePalette(const KernelCalls &k, FltBitmap &target) {
    if (target.colorCount != 0 && target.palette != nullptr) k.paletteFree(target.palette);
    target.palette = nullptr;
}

}  // namespace

int32_t loadDocument(const FilterLibrary &lib, const std::string &path, const DocumentInfo &document,
                     RowWriter &writer, std::string &why) {
    if (readByTheLibrary(document.header)) return loadLargeDocument(path, document, writer, why);
    LoadSession session{&lib.kernel, &document.info, &writer, &why};
    FltBitmap target{};
    target.hostData = &session;
    target.width = document.info.width;
    target.height = document.info.height;
    target.bitsPerPixel = document.info.bitsPerPixel;
    // A negative length means the row cannot be expressed, and is refused below before the filter
    // sees the target.
    target.bytesPerLine = hostRowBytes(document.info.width, document.info.bitsPerPixel);
    if (target.bytesPerLine < 0 || target.height <= 0) {
        why = "a row or an image size a host cannot express";
        return kWriterFailed;
    }
    FltLoadParams p{};
    p.fileName = path.c_str();
    p.bitmap = &target;
    p.rowCallback = deliverRow;
    int32_t status = lib.load(&p);
    // Freed whatever the status, so that a failed load leaks no palette; formatOfTarget has
    // already copied the entries into the writer's format.
    freePalette(lib.kernel, target);
    // Only a load that succeeded is finished; after a failure the writer is left unfinished and
    // the filter's status is returned as it is.
    if (status == FLT_SUCCESS && !writer.finish(why)) status = kWriterFailed;
    return status;
}

namespace {

// Below this, starting a thread costs more than the overlap saves.
constexpr int64_t kRelayedPictureBytes = 2 << 20;

// Multiplied in 64 bits, so a large picture cannot overflow. At 3000 bytes a row, 700 rows
// (2,100,000 bytes) reach the limit of 2,097,152 and 699 (2,097,000) do not.
bool worthRelaying(const FltFileInfo &info) {
    const int64_t rowBytes = hostRowBytes(info.width, info.bitsPerPixel);
    return rowBytes > 0 && info.height > 0 && rowBytes * int64_t{info.height} >= kRelayedPictureBytes;
}

}  // namespace

int32_t loadDocumentBesideWriter(const FilterLibrary &lib, const std::string &path, const DocumentInfo &document,
                                 RowWriter &writer, std::string &why, bool inBands) {
    // kNotBanded is the one result that falls through to the other ways of loading; any other, an
    // error included, is final.
    const int32_t banded = inBands ? loadInBands(path, document, writer, why) : kNotBanded;
    if (banded != kNotBanded) return banded;
    if (!worthRelaying(document.info)) return loadDocument(lib, path, document, writer, why);
    // The relay takes the writer's place inside loadDocument, with a reason string of its own, so
    // the load itself is the same with or without it.
    const RowProducer load = [&](RowWriter &relay, std::string &relayWhy) {
        return loadDocument(lib, path, document, relay, relayWhy);
    };
    return relayRows(load, writer, why);
}

namespace {

// A save's state, reached from the source's hostData in the callbacks.
struct SaveSession {
    // The prepared bitmap, row buffer and colour table are handed to the filter by pointer, so
    // they live here, in saveDocument's frame, until lib.save returns.
    RowSource *source = nullptr;
    const KernelCalls *kernel = nullptr;
    std::string *why = nullptr;
    FltBitmap prepared{};
    std::vector<uint8_t> rowBuffer;
    FltColorTable table{};
};

SaveSession &sessionOf(FltBitmap *source) { return *static_cast<SaveSession *>(source->hostData); }

void fillColourTable(const RowFormat &f, FltColorTable &table) {
    // A bitmap's entry 0 is white, so its 1 bits (black) are written as they are.
    if (f.kind == ImageKind::Bitmap) {
        table.entries[0] = FltColorEntry{255, 255, 255, 0};
        table.entries[1] = FltColorEntry{0, 0, 0, 0};
    }
    // Entries are stored blue first. Colours past 256 are dropped, and a shorter palette leaves
    // the rest of the table at zero.
    for (size_t i = 0; i < f.palette.size() && i < 256; ++i)
        table.entries[i] = FltColorEntry{f.palette[i].blue, f.palette[i].green, f.palette[i].red, 0};
}

// Sets the three output pointers only once everything has been prepared, so a failure hands the
// filter nothing from the session.
int32_t FLT_CALL beginSave(FltBitmap *source, FltBitmap **prepared, int32_t bitsPerPixel, int32_t *, uint8_t **rowBuffer,
                           int32_t, int32_t, int32_t, FltColorTable **colorTable) {
    SaveSession &s = sessionOf(source);
    try {
        const RowFormat &f = s.source->format();
        s.prepared = FltBitmap{};
        s.prepared.width = f.width;
        s.prepared.height = f.height;
        s.prepared.bitsPerPixel = bitsPerPixel;
        s.prepared.bytesPerLine = hostRowBytes(f.width, bitsPerPixel);
        if (s.prepared.bytesPerLine < 0) {
            *s.why = "a row too long for a host's 32-bit row length";
            return kWriterFailed;
        }
        s.rowBuffer.assign(static_cast<size_t>(s.prepared.bytesPerLine), 0);
        // Only grey gets a palette from the kernel, which endSave gives back; the other kinds
        // leave it null.
        if (f.kind == ImageKind::Grey) s.prepared.palette = s.kernel->paletteCreateGray(8);
        fillColourTable(f, s.table);
    } catch (const std::bad_alloc &) {
        *s.why = "out of memory";
        return kWriterFailed;
    }
    *prepared = &s.prepared;
    *rowBuffer = s.rowBuffer.data();
    *colorTable = &s.table;
    return 1;
}

// Rows are fetched by index with no order enforced here, unlike deliverRow; only the range 0 to
// height - 1 is checked before the source is asked.
int32_t FLT_CALL fetchRow(FltBitmap *source, FltBitmap *, uint8_t *rowBuffer, int32_t rowIndex, int32_t, int32_t,
                          int32_t, int32_t, FltColorTable *) {
    SaveSession &s = sessionOf(source);
    if (rowIndex < 0 || rowIndex >= s.source->format().height) {
        *s.why = "the filter asked for row " + std::to_string(rowIndex);
        return kWriterFailed;
    }
    // rowBuffer holds bytesPerLine bytes, at least one row of the source.
    try {
        return s.source->rowAt(rowIndex, rowBuffer, *s.why) ? 1 : kWriterFailed;
    } catch (...) {
        *s.why = "out of memory";
        return kWriterFailed;
    }
}

int32_t FLT_CALL endSave(FltBitmap *source, FltBitmap **prepared, int32_t *, uint8_t **, FltColorTable **) {
    SaveSession &s = sessionOf(source);
    // The palette is freed through the bitmap the filter hands back, then cleared in the session
    // so that no pointer to it stays there.
    if (*prepared != nullptr && (*prepared)->palette != nullptr) s.kernel->paletteFree((*prepared)->palette);
    s.prepared.palette = nullptr;
    return 1;
}

}  // namespace

int32_t saveDocument(const FilterLibrary &lib, const std::string &path, RowSource &rows, int depth, std::string &why) {
    SaveSession session;
    session.source = &rows;
    session.kernel = &lib.kernel;
    session.why = &why;
    // This bitmap carries only size, depth and the session; the pixels come through fetchRow.
    FltBitmap source{};
    source.hostData = &session;
    source.width = rows.format().width;
    source.height = rows.format().height;
    source.bitsPerPixel = depth;
    FltSaveParams p{};
    p.fileName = path.c_str();
    p.bitmap = &source;
    p.bitsPerPixel = depth;
    p.beginCallback = beginSave;
    p.rowCallback = fetchRow;
    p.endCallback = endSave;
    return lib.save(&p);
}

}  // namespace psdhost
