/*
 * Converts one image file into another, choosing both formats from the file names' extensions. The
 * input is decoded into an Image, reduced where necessary to a kind the output format can hold,
 * and written under a temporary name that replaces the output only once complete. A failed
 * conversion therefore leaves an existing output as it was. Reductions may add warnings, while a
 * failure stops the work and leaves its reason in the result.
 */
#include "host/conversion.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
// The POSIX names map to their Windows counterparts, so convertFile and temporaryName need no
// branches of their own.
#define access _access
#define getpid _getpid
#define R_OK 4
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/convert_image.h"
#include "host/psd_document.h"
#include "host/raster_io.h"
#include "host/status_text.h"

namespace psdtool {

namespace {

std::string filterFailure(const std::string &what, int32_t status) {
    return what + ": " + statusMeaning(status) + " (" + statusName(status) + ")";
}

#if defined(_WIN32)
// Windows has no inode numbers: the full paths are compared, as Windows
// compares names, without regard to case.
bool sameFile(const std::string &a, const std::string &b) {
    char fa[MAX_PATH], fb[MAX_PATH];
    // Both paths are made absolute first, so a relative and a full spelling of one file compare
    // equal.
    if (_fullpath(fa, a.c_str(), MAX_PATH) == nullptr || _fullpath(fb, b.c_str(), MAX_PATH) == nullptr) return false;
    return _stricmp(fa, fb) == 0;
}

// std::rename does not replace an existing file on Windows.
bool replaceFile(const std::string &from, const std::string &to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    // An inode number is unique only within its device, so both are compared. As stat follows
    // links, a symbolic or hard link to the input counts as the same file. An output that does not
    // exist yet fails stat and so counts as different.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool replaceFile(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
#endif

std::string temporaryName(const std::string &output) {
    static std::atomic<unsigned> counter{0};
    // For out.png this gives a name such as out.png.tmp-4321-0. Staying in the output's directory
    // lets the final step be a plain rename; the process id separates processes and the atomic
    // counter separates calls within one. The name no longer ends in a known extension, so
    // writeRaster is told the format.
    return output + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

bool readRaster(const FilterLibrary &lib, const std::string &path, RasterFormat format, Image &image,
                std::string &why) {
    switch (format) {
    case RasterFormat::Psd: {
        const int32_t status = loadDocument(lib, path, image);
        if (status != FLT_SUCCESS) why = filterFailure("cannot read the document", status);
        return status == FLT_SUCCESS;
    }
    case RasterFormat::Png:
        if (readPng(path, image, why)) return true;
        why = "cannot read the PNG: " + why;
        return false;
    case RasterFormat::Unknown:
        why = "unknown input format (use .psd, .png, .pbm, .pgm, .ppm or .pam)";
        return false;
    // The remaining formats are the Netpbm ones, which share one reader.
    default:
        if (readPnm(path, image, why)) return true;
        why = "cannot read the Netpbm file: " + why;
        return false;
    }
}

// Netpbm flavours hold fewer kinds than PNG does.
Image forNetpbm(const Image &image, RasterFormat format, std::vector<std::string> &warnings) {
    switch (format) {
    case RasterFormat::Pbm: return toBitmap(image, warnings);
    case RasterFormat::Pgm:
        // An image already of this kind passes through untouched; only others are converted to
        // 8-bit grey.
        if (image.kind == ImageKind::Grey) return image;
        return toGrey8(image, warnings);
    case RasterFormat::Ppm:
        if (image.kind == ImageKind::Rgb) return image;
        return toRgb8(image, warnings);
    default:
        // The remaining flavour takes neither bitmaps nor palettes here, so both are expanded to
        // RGB; other kinds go through unchanged.
        if (image.kind == ImageKind::Bitmap || image.kind == ImageKind::Indexed) return toRgb8(image, warnings);
        return image;
    }
}

bool writeRaster(const FilterLibrary &lib, const std::string &path, RasterFormat format, const Image &image,
                 int depth, std::vector<std::string> &warnings, std::string &why) {
    if (format == RasterFormat::Psd) {
        Image doc;
        int documentDepth = 0;
        if (!toDocumentKind(image, depth, doc, documentDepth, warnings, why)) return false;
        const int32_t status = saveDocument(lib, path, doc, documentDepth);
        if (status != FLT_SUCCESS) why = filterFailure("cannot write the document", status);
        return status == FLT_SUCCESS;
    }
    if (format == RasterFormat::Png) {
        if (writePng(path, image, why)) return true;
        why = "cannot write the PNG: " + why;
        return false;
    }
    if (writePnm(path, format, forNetpbm(image, format, warnings), why)) return true;
    why = "cannot write the Netpbm file: " + why;
    return false;
}

}  // namespace

ConversionResult convertFile(const FilterLibrary &lib, const std::string &input, const std::string &output, int depth) {
    ConversionResult r;
    const RasterFormat inFormat = formatFromExtension(input);
    const RasterFormat outFormat = formatFromExtension(output);
    // Checked before any file is touched. An unknown input format is reported later, by
    // readRaster.
    if (outFormat == RasterFormat::Unknown) {
        r.error = "unknown output format (use .psd, .png, .pbm, .pgm, .ppm or .pam)";
        return r;
    }
    if (access(input.c_str(), R_OK) != 0) {
        r.error = "cannot open it for reading";
        return r;
    }
    // This must come before the work starts, as the final replacement would otherwise destroy the
    // source.
    if (sameFile(input, output)) {
        r.error = "the output would overwrite the input";
        return r;
    }
    Image image;
    if (!readRaster(lib, input, inFormat, image, r.error)) return r;
    const std::string temporary = temporaryName(output);
    if (!writeRaster(lib, temporary, outFormat, image, depth, r.warnings, r.error)) {
        // Writing may have stopped halfway, so the partial file is removed; if none was created,
        // the failed removal does no harm.
        std::remove(temporary.c_str());
        return r;
    }
    if (!replaceFile(temporary, output)) {
        std::remove(temporary.c_str());
        r.error = "cannot move the finished file to " + output;
        return r;
    }
    // Set only after the replacement succeeded; each earlier return leaves ok at its initial
    // value.
    r.ok = true;
    return r;
}

}  // namespace psdtool
