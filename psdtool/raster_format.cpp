/*
 * Tells file kinds apart by extension or by leading bytes, and picks the kind of rows an output
 * format needs. Both lookups walk a table and take the first match, with Unknown when nothing
 * fits. isDocumentInput() joins the two: the name is tried first, and the file is opened only when
 * the name does not settle it.
 */
#include "psdtool/raster_format.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "psd/format.h"

namespace psdtool {

using namespace psdhost;

namespace {

struct Known {
    const char *extension;
    RasterFormat format;
};

const Known kKnown[] = {{"png", RasterFormat::Png}, {"pbm", RasterFormat::Pbm}, {"pgm", RasterFormat::Pgm},
                        {"ppm", RasterFormat::Ppm}, {"pam", RasterFormat::Pam}, {"psd", RasterFormat::Psd}};

// A name's extension in lower case; empty where it has none.
std::string extensionOf(const std::string &path) {
    const size_t dot = path.find_last_of('.');
    // The last dot may belong to a folder: "out.png/page" gives "png/page", which matches no known
    // extension.
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 may be as plain char.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

RasterFormat formatFromExtension(const std::string &path) {
    const std::string ext = extensionOf(path);
    for (const Known &k : kKnown)
        if (ext == k.extension) return k.format;
    return RasterFormat::Unknown;
}

// A known extension wins over the named format: "a.pgm" with Png named gives Pgm, while "a.xyz" or
// "-" gives Png.
RasterFormat outputFormatOf(const std::string &output, RasterFormat named) {
    const RasterFormat fromName = output == "-" ? RasterFormat::Unknown : formatFromExtension(output);
    return fromName != RasterFormat::Unknown ? fromName : named;
}

bool isNetpbm(RasterFormat format) {
    return format == RasterFormat::Pbm || format == RasterFormat::Pgm || format == RasterFormat::Ppm ||
           format == RasterFormat::Pam;
}

// Same keeps the source's rows, depth included, so 16-bit grey stays 16-bit in a PGM while RGB
// bound for one becomes Grey8. Bitmap and palette rows become RGB for a PAM, whose header writer
// has no tuple type for them.
TargetKind rasterTarget(const RowFormat &from, RasterFormat format) {
    switch (format) {
    case RasterFormat::Pbm: return TargetKind::Bitmap;
    case RasterFormat::Pgm: return from.kind == ImageKind::Grey ? TargetKind::Same : TargetKind::Grey8;
    case RasterFormat::Ppm: return from.kind == ImageKind::Rgb ? TargetKind::Same : TargetKind::Rgb8;
    case RasterFormat::Pam:
        return from.kind == ImageKind::Bitmap || from.kind == ImageKind::Indexed ? TargetKind::Rgb8 : TargetKind::Same;
    default: return TargetKind::Same;
    }
}

namespace {

struct Signature {
    const char *bytes;
    size_t length;
    RasterFormat format;
    const char *other;  // for formats psdtool does not read
};

// Lengths are spelled out because some signatures hold zero bytes, where strlen would stop short.
const Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", 8, RasterFormat::Png, nullptr},
    {psd::kDocumentSignature, psd::kSignatureSize, RasterFormat::Psd, nullptr},
    {"P1", 2, RasterFormat::Pbm, nullptr},
    {"P2", 2, RasterFormat::Pgm, nullptr},
    {"P3", 2, RasterFormat::Ppm, nullptr},
    {"P4", 2, RasterFormat::Pbm, nullptr},
    {"P5", 2, RasterFormat::Pgm, nullptr},
    {"P6", 2, RasterFormat::Ppm, nullptr},
    {"P7", 2, RasterFormat::Pam, nullptr},
    {"GIF8", 4, RasterFormat::Unknown, "a GIF image"},
    {"\xFF\xD8\xFF", 3, RasterFormat::Unknown, "a JPEG image"},
    {"II*\0", 4, RasterFormat::Unknown, "a TIFF image"},
    {"MM\0*", 4, RasterFormat::Unknown, "a TIFF image"},
    {"BM", 2, RasterFormat::Unknown, "a BMP image"},
    {"RIFF", 4, RasterFormat::Unknown, "a RIFF file (WebP or another)"},
    {"%PDF", 4, RasterFormat::Unknown, "a PDF document"},
    {"\0\0\1\0", 4, RasterFormat::Unknown, "a Windows icon"},
};

}  // namespace

RasterFormat formatFromContent(const uint8_t *head, size_t n, std::string &other) {
    for (const Signature &sig : kSignatures) {
        // A document cut inside its signature is still a (truncated) document.
        const bool cut = sig.format == RasterFormat::Psd && n > 0 && n < sig.length;
        // The comparison covers no more than the n bytes given, and an empty head matches nothing.
        if ((n >= sig.length || cut) && std::memcmp(head, sig.bytes, std::min(n, sig.length)) == 0) {
            // other is written only for a recognised format psdtool does not read; otherwise it
            // keeps what the caller put there.
            if (sig.other != nullptr) other = sig.other;
            return sig.format;
        }
    }
    return RasterFormat::Unknown;
}

bool isDocumentInput(const std::string &path) {
    if (formatFromExtension(path) == RasterFormat::Psd || extensionOf(path) == "psb") return true;
    uint8_t head[psd::kSignatureSize] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    std::string other;
    // Requiring a full head shuts out the cut-signature match: a file holding just the signature's
    // first byte is no document here, though formatFromContent() alone would answer Psd.
    return n == sizeof head && formatFromContent(head, n, other) == RasterFormat::Psd;
}

const char *formatName(RasterFormat format) {
    switch (format) {
    case RasterFormat::Png: return "PNG";
    case RasterFormat::Psd: return "Photoshop document";
    case RasterFormat::Unknown: return "file of an unknown kind";
    default: return "Netpbm file";
    }
}

}  // namespace psdtool
