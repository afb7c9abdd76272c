/*
 * Loads and saves documents by calling a filter library, whose callbacks move rows to and from an
 * Image. A load first runs describeDocument, which asks for the file's facts and does a load of
 * zero height, then runs the real load with storeRow copying each row. A save hands over three
 * callbacks that prepare buffers, fetch rows and clean up. The callbacks find their state through
 * the bitmap's hostData, which points at a session on the caller's stack, so a session must
 * outlive the library call.
 */
#include "host/psd_document.h"

#include <cstring>
#include <vector>

#include "filter/krn.h"

namespace psdtool {

namespace {

// Rounds up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words,
// 32 bytes. The product is taken in 64 bits so that a wide row does not overflow before the
// division.
int32_t paddedRowBytes(int32_t width, int32_t bitsPerPixel) {
    return static_cast<int32_t>((int64_t{width} * bitsPerPixel + 31) / 32 * 4);
}

// A load's state, reached from the target's hostData in the row callback.
struct LoadSession {
    Image *image;
    size_t rowBytes;
};

// The session is null during describeDocument's probe, and a row index outside the image is
// skipped; both still answer 1.
int32_t FLT_CALL storeRow(int32_t, FltBitmap *bitmap, uint8_t *row, int32_t, int32_t rowIndex, int32_t, int32_t) {
    auto *s = static_cast<LoadSession *>(bitmap->hostData);
    if (s != nullptr && rowIndex >= 0 && rowIndex < s->image->height)
        std::memcpy(s->image->row(rowIndex), row, s->rowBytes);
    return 1;
}

// Only depths without a case of their own look at the palette: 256 colours that the kernel calls
// grey are Grey, 256 others Indexed, and any other count Grey.
ImageKind kindOfTarget(const KernelCalls &k, const FltBitmap &target) {
    switch (target.bitsPerPixel) {
    case 1: return ImageKind::Bitmap;
    case 16: return ImageKind::Grey;
    case 24: return ImageKind::Rgb;
    case 32: return ImageKind::Rgba;
    default: break;
    }
    if (target.colorCount == 256 && k.paletteIsGray(&target) == 1) return ImageKind::Grey;
    return target.colorCount == 256 ? ImageKind::Indexed : ImageKind::Grey;
}

int32_t runLoad(const FilterLibrary &lib, const std::string &path, const FltFileInfo &info, int32_t height,
                FltBitmap &target, LoadSession *session) {
    // Cleared first, so that after a load that fails early freePalette finds no palette to free.
    std::memset(&target, 0, sizeof target);
    target.hostData = session;
    target.width = info.width;
    target.height = height;
    target.bitsPerPixel = info.bitsPerPixel;
    target.bytesPerLine = paddedRowBytes(info.width, info.bitsPerPixel);
    FltLoadParams p{};
    p.fileName = path.c_str();
    p.bitmap = &target;
    p.rowCallback = storeRow;
    return lib.load(&p);
}

void freePalette(const KernelCalls &k, FltBitmap &target) {
    if (target.colorCount != 0 && target.palette != nullptr) k.paletteFree(target.palette);
    target.palette = nullptr;
}

}  // namespace

DocumentInfo describeDocument(const FilterLibrary &lib, const std::string &path) {
    DocumentInfo d;
    const FltFileHandle file = lib.kernel.fileOpen(path.c_str(), KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD);
    if (file < 0) {
        d.status = FLT_ERR_OPEN;
        return d;
    }
    std::memset(d.info.compressionName, 0, sizeof d.info.compressionName);
    FltInfoParams p{};
    p.fileHandle = file;
    p.fileInfo = &d.info;
    d.status = lib.info(&p);
    // Closed before the status is looked at, so that a failure does not leak the handle; the probe
    // below goes by path instead.
    lib.kernel.fileClose(file);
    if (d.status != FLT_SUCCESS) return d;
    d.compressed = d.info.compressionName[0] != '\0';
    FltBitmap target;
    // A failed probe leaves the status a success and only colourKind empty.
    if (runLoad(lib, path, d.info, 0, target, nullptr) == FLT_SUCCESS) {
        Image probe;
        probe.kind = kindOfTarget(lib.kernel, target);
        d.colourKind = kindName(probe.kind);
    }
    freePalette(lib.kernel, target);
    return d;
}

int32_t loadDocument(const FilterLibrary &lib, const std::string &path, Image &image) {
    const DocumentInfo d = describeDocument(lib, path);
    if (d.status != FLT_SUCCESS) return d.status;
    const FltFileInfo &info = d.info;
    // Checked before the sizes reach the allocation; the caller's image is still untouched here.
    if (info.width < 0 || info.height < 0) return FLT_ERR_FORMAT;
    image = Image{};
    image.width = info.width;
    image.height = info.height;
    image.bitDepth = info.bitsPerPixel == 1 ? 1 : info.bitsPerPixel == 16 ? 16 : 8;
    // The kind is known once the colour set-up ran; until then rows are
    // stored by their size alone.
    switch (info.bitsPerPixel) {
    case 1: image.kind = ImageKind::Bitmap; break;
    case 8:
    case 16: image.kind = ImageKind::Grey; break;
    case 24: image.kind = ImageKind::Rgb; break;
    case 32: image.kind = ImageKind::Rgba; break;
    default: return FLT_ERR_BPP;
    }
    image.allocate();
    // The row size is fixed from the provisional kind, so the kind may change after the load
    // without moving the rows.
    LoadSession session{&image, image.rowBytes()};
    FltBitmap target;
    const int32_t status = runLoad(lib, path, info, info.height, target, &session);
    if (status == FLT_SUCCESS) {
        image.kind = kindOfTarget(lib.kernel, target);
        if (image.kind == ImageKind::Indexed) {
            // Copied out before freePalette releases the entries.
            const FltColorEntry *e = lib.kernel.paletteEntries(target.palette);
            for (int i = 0; e != nullptr && i < lib.kernel.paletteCount(target.palette); ++i)
                image.palette.push_back(Rgb{e[i].red, e[i].green, e[i].blue});
        }
    }
    freePalette(lib.kernel, target);
    return status;
}

namespace {

// A save's state, reached from the source's hostData in the callbacks.
struct SaveSession {
    const Image *image;
    const KernelCalls *kernel;
    FltBitmap prepared{};
    std::vector<uint8_t> rowBuffer;
    FltColorTable table{};
};

SaveSession &sessionOf(FltBitmap *source) { return *static_cast<SaveSession *>(source->hostData); }

// The bitmap, row buffer and colour table handed out here all belong to the session, so they stay
// valid until saveDocument returns. Only the grey palette comes from the kernel, and endSave gives
// it back.
int32_t FLT_CALL beginSave(FltBitmap *source, FltBitmap **prepared, int32_t bitsPerPixel, int32_t *, uint8_t **rowBuffer,
                           int32_t, int32_t, int32_t, FltColorTable **colorTable) {
    SaveSession &s = sessionOf(source);
    const Image &img = *s.image;
    s.prepared = FltBitmap{};
    s.prepared.width = img.width;
    s.prepared.height = img.height;
    s.prepared.bitsPerPixel = bitsPerPixel;
    s.prepared.bytesPerLine = paddedRowBytes(img.width, bitsPerPixel);
    if (img.kind == ImageKind::Grey) s.prepared.palette = s.kernel->paletteCreateGray(8);
    s.rowBuffer.assign(static_cast<size_t>(s.prepared.bytesPerLine), 0);
    // A bitmap's entry 0 is white, so its 1 bits (black) are written as they are.
    if (img.kind == ImageKind::Bitmap) {
        s.table.entries[0] = FltColorEntry{255, 255, 255, 0};
        s.table.entries[1] = FltColorEntry{0, 0, 0, 0};
    }
    // Entries are built blue first; the table takes at most 256.
    for (size_t i = 0; i < img.palette.size() && i < 256; ++i)
        s.table.entries[i] = FltColorEntry{img.palette[i].blue, img.palette[i].green, img.palette[i].red, 0};
    *prepared = &s.prepared;
    *rowBuffer = s.rowBuffer.data();
    *colorTable = &s.table;
    return 1;
}

int32_t FLT_CALL fetchRow(FltBitmap *source, FltBitmap *, uint8_t *rowBuffer, int32_t rowIndex, int32_t, int32_t,
                          int32_t, int32_t, FltColorTable *) {
    SaveSession &s = sessionOf(source);
    if (rowIndex < 0 || rowIndex >= s.image->height) return FLT_ERR_READ;
    // Copies the image's row size into a buffer sized from the requested depth, so that depth has
    // to match the image's own rows.
    std::memcpy(rowBuffer, s.image->row(rowIndex), s.image->rowBytes());
    return 1;
}

int32_t FLT_CALL endSave(FltBitmap *source, FltBitmap **prepared, int32_t *, uint8_t **, FltColorTable **) {
    SaveSession &s = sessionOf(source);
    if (*prepared != nullptr && (*prepared)->palette != nullptr) s.kernel->paletteFree((*prepared)->palette);
    // Cleared so that the session keeps no pointer to a freed palette.
    s.prepared.palette = nullptr;
    return 1;
}

}  // namespace

int32_t saveDocument(const FilterLibrary &lib, const std::string &path, const Image &image, int depth) {
    SaveSession session;
    session.image = &image;
    session.kernel = &lib.kernel;
    FltBitmap source{};
    source.hostData = &session;
    source.width = image.width;
    source.height = image.height;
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

}  // namespace psdtool
