/*
 * Turns rows of pixels into another kind, one row at a time. A RowConverter settles its route when
 * built: pass rows unchanged, look up each source byte in a table, reduce 16-bit samples and hand
 * the row to an inner 8-bit converter, or go pixel by pixel through RGB. Losses are warned of
 * then, not per row, and convert() just follows the route. ConvertingWriter applies a converter to
 * rows pushed at a writer and builds it in begin(), which must therefore come before writeRow();
 * ConvertedSource applies one to rows pulled from a source. documentTarget turns a requested depth
 * into a target kind.
 */
#include "host/rows/row_convert.h"

#include <cstring>

namespace psdhost {

namespace {

// Rec. 601 luma, the weights most tools use for grey.
uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
    // The weights add up to 1000, so equal channels come back unchanged (200, 200, 200 gives
    // 200500 / 1000 = 200); the 500 rounds to the nearest level.
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// 16-bit samples keep their high byte, rounded.
uint8_t reduced(const uint8_t *sample) {
    const unsigned v = (unsigned{sample[0]} << 8) | sample[1];
    // Scales 0..65535 onto 0..255 to the nearest level, which is not the same as cutting off the
    // low byte: 0x00FF becomes (65025 + 32767) / 65535 = 1, though its high byte is 0.
    return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
}

// One pixel as red, green, blue, in 8 bits.
Rgb pixelAt(const RowFormat &f, const uint8_t *row, size_t x) {
    const size_t step = f.bitDepth == 16 ? 2 : 1;
    const size_t stride = static_cast<size_t>(f.channels()) * step;
    switch (f.kind) {
    case ImageKind::Bitmap: {
        // The leftmost pixel is the high bit and a set bit is black: x = 10 reads bit 5 of byte 1.
        const uint8_t v = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
        return Rgb{v, v, v};
    }
    case ImageKind::Grey:
    case ImageKind::GreyAlpha: {
        const uint8_t v = step == 2 ? reduced(row + x * stride) : row[x * stride];
        return Rgb{v, v, v};
    }
    case ImageKind::Indexed:
        // An index past the palette's end gives black, so a short palette is not read beyond its
        // entries.
        return row[x] < f.palette.size() ? f.palette[row[x]] : Rgb{0, 0, 0};
    case ImageKind::Rgb:
    case ImageKind::Rgba: {
        const uint8_t *p = row + x * stride;
        if (step == 2) return Rgb{reduced(p), reduced(p + 2), reduced(p + 4)};
        return Rgb{p[0], p[1], p[2]};
    }
    }
    return Rgb{0, 0, 0};
}

// One conversion can add several warnings: 16-bit RGBA to Grey8 reports the alpha, the depth and
// the colour. An indexed source counts as colour even if its palette holds only greys.
void noteLosses(const RowFormat &f, TargetKind target, std::vector<std::string> &warnings) {
    const bool hasAlpha = f.kind == ImageKind::Rgba || f.kind == ImageKind::GreyAlpha;
    if (hasAlpha && target != TargetKind::Rgba8) warnings.push_back("alpha dropped: the output holds no transparency");
    if (f.bitDepth == 16) warnings.push_back("16-bit samples reduced to 8 bits");
    const bool colour = f.kind == ImageKind::Rgb || f.kind == ImageKind::Rgba || f.kind == ImageKind::Indexed;
    if (colour && (target == TargetKind::Grey8 || target == TargetKind::Bitmap)) warnings.push_back("colour reduced to grey");
    if (f.kind != ImageKind::Bitmap && target == TargetKind::Bitmap)
        warnings.push_back("grey levels reduced to black and white");
}

// A target that the source already is needs no work.
TargetKind simplified(const RowFormat &f, TargetKind to) {
    if (to == TargetKind::Bitmap && f.kind == ImageKind::Bitmap) return TargetKind::Same;
    // Depth is part of the test: 16-bit grey asked for as Grey8 keeps that target, since its rows
    // still have to shrink.
    if (to == TargetKind::Grey8 && f.kind == ImageKind::Grey && f.bitDepth == 8) return TargetKind::Same;
    if (to == TargetKind::Rgb8 && f.kind == ImageKind::Rgb && f.bitDepth == 8) return TargetKind::Same;
    if (to == TargetKind::Rgba8 && f.kind == ImageKind::Rgba && f.bitDepth == 8) return TargetKind::Same;
    return to;
}

RowFormat outputFormat(const RowFormat &f, TargetKind to) {
    RowFormat out = f;
    if (to == TargetKind::Same) return out;
    // No converted kind is indexed, so the palette goes; width and height carry over from the
    // source. Under Same the palette stays, as the indexes still need it.
    out.palette.clear();
    out.kind = to == TargetKind::Bitmap  ? ImageKind::Bitmap
               : to == TargetKind::Grey8 ? ImageKind::Grey
               : to == TargetKind::Rgba8 ? ImageKind::Rgba
                                         : ImageKind::Rgb;
    out.bitDepth = to == TargetKind::Bitmap ? 1 : 8;
    return out;
}

}  // namespace

namespace {

// Sources whose every byte holds whole pixels of one value each.
int pixelsPerByte(const RowFormat &f) {
    if (f.kind == ImageKind::Bitmap) return 8;
    const bool oneByte = f.bitDepth == 8 && (f.kind == ImageKind::Grey || f.kind == ImageKind::Indexed);
    return oneByte ? 1 : 0;
}

}  // namespace

RowConverter::RowConverter(const RowFormat &from, TargetKind to, std::vector<std::string> &warnings)
    : from_(from), target_(simplified(from, to)) {
    out_ = outputFormat(from, target_);
    if (target_ != TargetKind::Same) noteLosses(from, target_, warnings);
    if (target_ != TargetKind::Same && from_.bitDepth == 16) {
        RowFormat eight = from_;
        eight.bitDepth = 8;
        // The losses were already noted from the 16-bit format, so the inner converter's warnings
        // go to a list that is thrown away; otherwise dropped alpha would be reported twice.
        std::vector<std::string> saidAlready;
        // The inner target may itself simplify to Same, as for 16-bit RGB to Rgb8; its convert()
        // is then a plain copy of the reduced row.
        afterReduction_ = std::make_shared<const RowConverter>(eight, target_, saidAlready);
        reduced_.resize(eight.rowBytes());
        return;
    }
    // A table of every byte's output, made by the pixel-by-pixel
    // conversion itself: a bitmap's or a palette's rows then convert at a
    // copy's speed (pixel by pixel, a bitmap to grey took longer than an
    // RGB picture three times its size).
    const int perByte = pixelsPerByte(from_);
    // A Bitmap target gets no table: its pixels are bits, not whole bytes, and convertEach clears
    // a full output row for it, which would overrun a table entry.
    if (target_ == TargetKind::Same || target_ == TargetKind::Bitmap || perByte == 0) return;
    // A bitmap to RGB has 8 x 3 = 24 bytes an entry, an indexed row to RGB 1 x 3 = 3.
    valueBytes_ = static_cast<size_t>(perByte) * static_cast<size_t>(out_.channels());
    byValue_.resize(256 * valueBytes_);
    for (unsigned v = 0; v < 256; ++v) {
        const auto value = static_cast<uint8_t>(v);
        // Uses from_, out_ and target_, so all three must be settled before the table is filled.
        convertEach(&value, byValue_.data() + v * valueBytes_, static_cast<size_t>(perByte));
    }
}

void RowConverter::convert(const uint8_t *in, uint8_t *out) const {
    if (afterReduction_) {
        // Invariant: a 16-bit row is twice its 8-bit form's bytes.
        for (size_t i = 0; i < reduced_.size(); ++i) reduced_[i] = reduced(in + 2 * i);
        return afterReduction_->convert(reduced_.data(), out);
    }
    if (byValue_.empty()) return convertEach(in, out, static_cast<size_t>(from_.width));
    convertByTable(in, out);
}

namespace {

// Entries of a size the compiler knows, copied without a call each.
template <size_t Bytes>
void copyEntries(const uint8_t *in, size_t count, const uint8_t *table, uint8_t *out) {
    for (size_t i = 0; i < count; ++i) std::memcpy(out + i * Bytes, table + in[i] * Bytes, Bytes);
}

void copyEntries(const uint8_t *in, size_t count, const uint8_t *table, size_t bytes, uint8_t *out) {
    // These sizes are one or eight pixels times 1, 3 or 4 output channels, the products the
    // constructor can make; a new target kind may want its own case.
    switch (bytes) {
    case 1: return copyEntries<1>(in, count, table, out);
    case 3: return copyEntries<3>(in, count, table, out);
    case 4: return copyEntries<4>(in, count, table, out);
    case 8: return copyEntries<8>(in, count, table, out);
    case 24: return copyEntries<24>(in, count, table, out);
    case 32: return copyEntries<32>(in, count, table, out);
    default:
        for (size_t i = 0; i < count; ++i) std::memcpy(out + i * bytes, table + in[i] * bytes, bytes);
    }
}

}  // namespace

// Invariant: the row's width w takes ceil(w / perByte) source bytes, and
// out_.rowBytes() = w x channels bytes of output; the last source byte's
// entry is cut to the pixels the width leaves it.
void RowConverter::convertByTable(const uint8_t *in, uint8_t *out) const {
    const size_t perByte = static_cast<size_t>(pixelsPerByte(from_));
    const size_t pixelBytes = valueBytes_ / perByte;
    const size_t width = static_cast<size_t>(from_.width), whole = width / perByte;
    copyEntries(in, whole, byValue_.data(), valueBytes_, out);
    // A 10-pixel bitmap to RGB copies one whole entry (24 bytes), then 2 x 3 = 6 bytes of the
    // next. With one pixel a byte nothing is left over, so in[whole] is not read past the row.
    const size_t rest = width - whole * perByte;
    if (rest > 0) std::memcpy(out + whole * valueBytes_, byValue_.data() + in[whole] * valueBytes_, rest * pixelBytes);
}

void RowConverter::convertEach(const uint8_t *in, uint8_t *out, size_t width) const {
    switch (target_) {
    case TargetKind::Same:
        // Copies a full source row whatever width says.
        std::memcpy(out, in, from_.rowBytes());
        return;
    case TargetKind::Bitmap:
        // The loop only sets bits, so the row must start at zero; unused bits at its end stay zero
        // too.
        std::memset(out, 0, out_.rowBytes());
        for (size_t x = 0; x < width; ++x) {
            const Rgb c = pixelAt(from_, in, x);
            // Level 127 becomes black, 128 white.
            if (luma(c.red, c.green, c.blue) < 128) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        return;
    case TargetKind::Grey8:
        for (size_t x = 0; x < width; ++x) {
            const Rgb c = pixelAt(from_, in, x);
            out[x] = from_.kind == ImageKind::Grey || from_.kind == ImageKind::GreyAlpha ? c.red
                                                                                         : luma(c.red, c.green, c.blue);
        }
        return;
    case TargetKind::Rgb8:
        for (size_t x = 0; x < width; ++x) {
            const Rgb c = pixelAt(from_, in, x);
            out[3 * x] = c.red;
            out[3 * x + 1] = c.green;
            out[3 * x + 2] = c.blue;
        }
        return;
    case TargetKind::Rgba8: {
        // The alpha is the source's last sample (reduced from 16 bits;
        // opaque where it has none).
        const size_t bytes = from_.bitDepth == 16 ? 2 : 1;
        const size_t stride = static_cast<size_t>(from_.channels()) * bytes;
        const bool alpha = from_.bitDepth >= 8 && (from_.kind == ImageKind::GreyAlpha || from_.kind == ImageKind::Rgba);
        for (size_t x = 0; x < width; ++x) {
            const Rgb c = pixelAt(from_, in, x);
            const uint8_t *a = in + x * stride + stride - bytes;
            out[4 * x] = c.red;
            out[4 * x + 1] = c.green;
            out[4 * x + 2] = c.blue;
            out[4 * x + 3] = !alpha ? 255 : bytes == 2 ? reduced(a) : a[0];
        }
        return;
    }
    }
}

// Depth 0 is replaced by the kind's own default before the checks. On failure target is left as it
// was, but documentDepth has already been written.
bool documentTarget(const RowFormat &from, int depth, TargetKind &target, int &documentDepth, std::string &why) {
    if (depth == 0) {
        switch (from.kind) {
        case ImageKind::Bitmap: depth = 1; break;
        case ImageKind::Grey:
        case ImageKind::GreyAlpha:
        case ImageKind::Indexed: depth = 8; break;
        default: depth = 24; break;
        }
    }
    documentDepth = depth;
    if (depth == 1) {
        target = TargetKind::Bitmap;
    } else if (depth == 8 && from.kind == ImageKind::Indexed) {
        if (from.palette.size() > 256) {
            why = "a palette of more than 256 colours";
            return false;
        }
        // Indexed rows keep their indexes and palette at depth 8; at 1 or 24 they are converted
        // through the palette's colours.
        target = TargetKind::Same;
    } else if (depth == 8) {
        target = TargetKind::Grey8;
    } else if (depth == 24) {
        target = TargetKind::Rgb8;
    } else {
        why = "--depth takes 1, 8 or 24";
        return false;
    }
    return true;
}

bool ConvertingWriter::begin(const RowFormat &format, std::string &why) {
    TargetKind target = TargetKind::Same;
    // A refused choice returns before the next writer has begun.
    if (!choose_(format, target, why)) return false;
    converter_.emplace_back(format, target, warnings_);
    converted_.resize(converter_.front().output().rowBytes());
    // The next writer is told the converted format, not the source's, because those are the rows
    // it will receive.
    return next_.begin(converter_.front().output(), why);
}

bool ConvertingWriter::writeRow(const uint8_t *row, std::string &why) {
    const RowConverter &c = converter_.front();
    // Unchanged rows go on by the caller's own pointer, without a copy.
    if (!c.changesRows()) return next_.writeRow(row, why);
    c.convert(row, converted_.data());
    return next_.writeRow(converted_.data(), why);
}

bool ConvertedSource::rowAt(int32_t y, uint8_t *out, std::string &why) {
    if (!converter_.changesRows()) return source_.rowAt(y, out, why);
    // The source row lands in in_ first because it may be longer than out, which has room only for
    // a converted row. If the read fails, out is untouched.
    if (!source_.rowAt(y, in_.data(), why)) return false;
    converter_.convert(in_.data(), out);
    return true;
}

}  // namespace psdhost
