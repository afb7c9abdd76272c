#include "host/load/planes_to_rows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/colour/colour_to_srgb.h"
#include "host/colour/linear_light.h"
#include "host/document/document_limits.h"
#include "host/system/split_work.h"
#include "psd/format.h"
#include "psd/read/interleave_planes.h"

namespace psdhost {

namespace {

// A batch of rows converted through a profile: its samples, alpha and
// pixels together about a mebibyte, and at most this many rows.
constexpr int64_t kBatchBytes = 1 << 20;
constexpr int64_t kMostBatchRows = 64;

class PlaneConverter {
public:
    PlaneConverter(ChannelRows &source, const DocumentInfo &d)
        : source_(source), h_(d.header), rowLength_(psd::channelRowLength(h_.depth, h_.width)), sampleBytes_(h_.depth == 32 ? 4 : h_.depth == 16 ? 2 : 1),
          channels_(d.greyAlpha   ? 2
                    : d.cmykAlpha ? kMaxChannelsRead
                    : d.labAlpha  ? 4
                                  : static_cast<int32_t>(channelsRead(h_, d.info.bitsPerPixel))),
          cmykAlpha_(d.cmykAlpha || d.labAlpha),
          storedLight_(d.storedLight && h_.depth == 32) {}

    int32_t load(const DocumentInfo &d, RowWriter &writer, const RowFormat &format, std::string &why) {
        if (!source_.opened()) return FLT_ERR_OPEN;
        // The conversions take all their channels: three of Lab, four of
        // CMYK; a header that says fewer is no such document.
        if ((h_.mode == psd::PSD_MODE_LAB && channels_ != (cmykAlpha_ ? 4 : 3)) ||
            (h_.mode == psd::PSD_MODE_CMYK && channels_ != (cmykAlpha_ ? 5 : 4)))
            return FLT_ERR_READ;
        // Nor are 32-bit samples inks or Lab: light is grey's and RGB's
        // alone, and the conversions read samples of one or two bytes.
        if ((h_.mode == psd::PSD_MODE_LAB || h_.mode == psd::PSD_MODE_CMYK) && h_.depth != 8 && h_.depth != 16)
            return FLT_ERR_READ;
        if (h_.mode == psd::PSD_MODE_LAB && !(colour_ = ColourToSrgb::fromLab(h_.depth))) {
            why = "this build has no colour management for Lab colours";
            return kWriterFailed;
        }
        if (h_.mode == psd::PSD_MODE_CMYK && !d.cmykProfile.empty() &&
            !(colour_ = ColourToSrgb::fromCmyk(d.cmykProfile, h_.depth))) {
            why = "LittleCMS cannot convert from the embedded CMYK profile";
            return kWriterFailed;
        }
        if (rowLength_ <= 0 || rowLength_ > INT32_MAX / 4) return FLT_ERR_NOMEM;
        if (!allocate(format)) return FLT_ERR_NOMEM;
        if (!source_.locate(channels_)) return FLT_ERR_READ;
        if (!writer.begin(format, why)) return kWriterFailed;
        if (colour_) return loadThroughProfile(writer, why);
        if (h_.depth == 32 && !storedLight_) return loadEncodingLight(writer, why);
        for (int32_t y = 0; y < h_.height; ++y) {
            if (!readRow(y)) return FLT_ERR_READ;
            if (!writer.writeRow(interleaved(), why)) return kWriterFailed;
        }
        return writer.finish(why) ? FLT_SUCCESS : kWriterFailed;
    }

private:
    // Every channel's row y into its plane, 32-bit samples made 16-bit.
    bool readRow(int32_t y) {
        for (int32_t c = 0; c < channels_; ++c) {
            if (!source_.readChannelRow(c, y, plane(c))) return false;
            if (h_.depth == 32 && !storedLight_) toSixteenBits(plane(c), c);
        }
        return true;
    }

    // Lab, or CMYK through its profile: LittleCMS takes some 45 ns a pixel,
    // ten times the reading, on one processor. So rows go a batch at a time:
    // read and their samples joined here, converted side by side by up to
    // four threads, then written in order from here. A thread a row each
    // time cost more in wake-ups than it saved; a batch is some hundred
    // thousand pixels.
    // Invariant: row r of a batch has its samples at r x colourBytes of
    // samples, its alpha at r x alphaBytes of alphas, its pixels at
    // r x outBytes of rows, each of the size interleaveInto, addCmykAlpha
    // and the conversion are bounded by.
    int32_t loadThroughProfile(RowWriter &writer, std::string &why) {
        // Lab or CMYK samples side by side before they become the row's sRGB.
        const size_t colourBytes = static_cast<size_t>(rowLength_) * static_cast<size_t>(channels_);
        const size_t outBytes = row_.size();
        const size_t alphaBytes = cmykAlpha_ ? static_cast<size_t>(rowLength_) : 0;
        const auto batch = static_cast<size_t>(
            std::clamp<int64_t>(kBatchBytes / static_cast<int64_t>(colourBytes + outBytes + alphaBytes), 1,
                                std::min<int64_t>(kMostBatchRows, h_.height)));
        std::vector<uint8_t> samples, alphas, rows;
        std::unique_ptr<SplitWork> parts;
        try {
            samples.resize(batch * colourBytes);
            alphas.resize(batch * alphaBytes);
            rows.resize(batch * outBytes);
            parts = helpersForPicture(int64_t{h_.width} * h_.height);
        } catch (const std::bad_alloc &) {
            return FLT_ERR_NOMEM;
        }
        const size_t pixels = pixelsOfRow();
        const SplitWork::Part convert = [&](size_t first, size_t end) {
            for (size_t r = first; r < end; ++r) {
                colour_->convert(samples.data() + r * colourBytes, rows.data() + r * outBytes, pixels);
                if (cmykAlpha_) addCmykAlpha(rows.data() + r * outBytes, alphas.data() + r * alphaBytes);
            }
        };
        for (int32_t y0 = 0; y0 < h_.height; y0 += static_cast<int32_t>(batch)) {
            const size_t n = std::min<size_t>(batch, static_cast<size_t>(h_.height - y0));
            for (size_t r = 0; r < n; ++r) {
                if (!readRow(y0 + static_cast<int32_t>(r))) return FLT_ERR_READ;
                interleaveInto(samples.data() + r * colourBytes, colourBytes, colourChannels());
                if (cmykAlpha_) std::memcpy(alphas.data() + r * alphaBytes, plane(channels_ - 1), alphaBytes);
            }
            if (parts) parts->run(n, convert);
            else convert(0, n);
            for (size_t r = 0; r < n; ++r)
                if (!writer.writeRow(rows.data() + r * outBytes, why)) return kWriterFailed;
        }
        return writer.finish(why) ? FLT_SUCCESS : kWriterFailed;
    }

    // 32-bit light encoded into 16-bit samples: a binary search's worth of
    // work a sample, so rows go a batch at a time, as through a profile:
    // read here, encoded side by side, then joined and written in order.
    // Invariant: row r of a batch has its channels' samples at
    // r x planes_.size(), channel c's rowLength_ bytes after c x rowLength_.
    int32_t loadEncodingLight(RowWriter &writer, std::string &why) {
        const size_t rowPlanes = planes_.size();
        const auto batch = static_cast<size_t>(std::clamp<int64_t>(
            kBatchBytes / static_cast<int64_t>(rowPlanes), 1, std::min<int64_t>(kMostBatchRows, h_.height)));
        std::vector<uint8_t> samples;
        std::unique_ptr<SplitWork> parts;
        try {
            samples.resize(batch * rowPlanes);
            parts = helpersForPicture(int64_t{h_.width} * h_.height);
        } catch (const std::bad_alloc &) {
            return FLT_ERR_NOMEM;
        }
        const auto planeAt = [&](size_t r, int32_t c) {
            return samples.data() + r * rowPlanes + static_cast<size_t>(c) * static_cast<size_t>(rowLength_);
        };
        const SplitWork::Part encode = [&](size_t first, size_t end) {
            for (size_t r = first; r < end; ++r)
                for (int32_t c = 0; c < channels_; ++c) toSixteenBits(planeAt(r, c), c);
        };
        for (int32_t y0 = 0; y0 < h_.height; y0 += static_cast<int32_t>(batch)) {
            const size_t n = std::min<size_t>(batch, static_cast<size_t>(h_.height - y0));
            for (size_t r = 0; r < n; ++r)
                for (int32_t c = 0; c < channels_; ++c)
                    if (!source_.readChannelRow(c, y0 + static_cast<int32_t>(r), planeAt(r, c))) return FLT_ERR_READ;
            if (parts) parts->run(n, encode);
            else encode(0, n);
            for (size_t r = 0; r < n; ++r) {
                std::memcpy(planes_.data(), planeAt(r, 0), rowPlanes);
                if (!writer.writeRow(interleaved(), why)) return kWriterFailed;
            }
        }
        return writer.finish(why) ? FLT_SUCCESS : kWriterFailed;
    }

    bool allocate(const RowFormat &format) {
        try {
            planes_.assign(static_cast<size_t>(rowLength_) * static_cast<size_t>(channels_), 0);
            row_.assign(format.rowBytes(), 0);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    // 32-bit samples to 16-bit, in place: light encoded as sRGB, alpha (the
    // last of two or four channels) scaled as it is.
    void toSixteenBits(uint8_t *samples, int32_t c) const {
        const bool alpha = (channels_ == 2 || channels_ == 4) && c == channels_ - 1;
        (alpha ? scaleUnitRow : encodeLinearRow)(samples, samples, static_cast<size_t>(h_.width));
    }

    uint8_t *plane(int32_t c) { return planes_.data() + static_cast<size_t>(c) * static_cast<size_t>(rowLength_); }

    // The row of the announced kind: channel 0's row as it is, or the
    // channels' samples side by side, in a row of the kind's size whatever
    // the header's channels make of it (a 16-bit target of an 8-bit channel
    // keeps zeros past it, as the filter's does).
    // Invariant: every index below is under row_.size() or planes_.size().
    const uint8_t *interleaved() {
        if (h_.mode == psd::PSD_MODE_CMYK) {
            cmykToRgb();
            if (cmykAlpha_) addCmykAlpha(row_.data(), plane(channels_ - 1));
            return row_.data();
        }
        if (channels_ == 1) {
            std::memcpy(row_.data(), planes_.data(), std::min(row_.size(), planes_.size()));
            return row_.data();
        }
        interleaveInto(row_);
        return row_.data();
    }

    // Ink stored inverted (the largest value no ink): each of red, green and
    // blue is what its ink and black leave of white, (1 - c)(1 - k), the
    // formula that gives back what a profile-less writer stored.
    // 16-bit CMYK gives 16-bit RGB, high byte first.
    void cmykToRgb() {
        const auto width = static_cast<int64_t>(pixelsOfRow());
        const auto sample = [&](int32_t c, int64_t x) -> uint32_t {
            const uint8_t *p = plane(c) + x * sampleBytes_;
            return sampleBytes_ == 2 ? (uint32_t{p[0]} << 8 | p[1]) : p[0];
        };
        const uint64_t full = sampleBytes_ == 2 ? 65535 : 255;
        for (int64_t x = 0; x < width; ++x) {
            const uint64_t k = sample(3, x);
            for (int32_t c = 0; c < 3; ++c) {
                // (ink x black / full), rounded: both divisions at once.
                const uint64_t v = (uint64_t{sample(c, x)} * k + full / 2) / full;
                const auto at = static_cast<size_t>((x * 3 + c) * sampleBytes_);
                if (sampleBytes_ == 2) row_[at] = static_cast<uint8_t>(v >> 8);
                row_[at + static_cast<size_t>(sampleBytes_) - 1] = static_cast<uint8_t>(v);
            }
        }
    }

    // The colour channels of the modes converted to RGB: all but CMYK's alpha.
    int32_t colourChannels() const { return cmykAlpha_ ? channels_ - 1 : channels_; }

    // Pixels of a row converted to RGB(A): as many as each plane holds
    // samples of (fewer than the width for a depth no document has) and
    // row_ holds pixels.
    size_t pixelsOfRow() const {
        const size_t perPixel = (cmykAlpha_ ? 4 : 3) * static_cast<size_t>(outputSampleBytes());
        const auto inPlane = static_cast<size_t>(rowLength_ / sampleBytes_);
        return std::min({static_cast<size_t>(h_.width), inPlane, row_.size() / perPixel});
    }

    // Bytes of a sample of the RGB rows converted colours become: two for
    // 16-bit CMYK, one for Lab (8-bit sRGB) and 8-bit CMYK.
    int32_t outputSampleBytes() const { return h_.mode == psd::PSD_MODE_CMYK && sampleBytes_ == 2 ? 2 : 1; }

    // Spreads the RGB that row begins with into RGBA, the alpha from the
    // last channel (16 bits for 16-bit RGB, else 8 bits from either depth,
    // rounded), from the last pixel back, so that no pixel is written
    // before it is read: pixel x's RGBA lies at or after its RGB.
    void addCmykAlpha(uint8_t *row, const uint8_t *alpha) const {
        const auto bytes = static_cast<size_t>(outputSampleBytes());
        for (size_t x = pixelsOfRow(); x-- > 0;) {
            uint8_t *rgba = row + 4 * x * bytes;
            const uint8_t *rgb = row + 3 * x * bytes;
            for (size_t b = 3 * bytes; b-- > 0;) rgba[b] = rgb[b];
            if (bytes == 2) {
                rgba[6] = alpha[2 * x], rgba[7] = alpha[2 * x + 1];
            } else {
                rgba[3] = sampleBytes_ == 2
                              ? static_cast<uint8_t>(((uint32_t{alpha[2 * x]} << 8 | alpha[2 * x + 1]) * 255 + 32767) / 65535)
                              : alpha[x];
            }
        }
    }

    // Samples as delivered: 32-bit ones are 16-bit by now, at the start of
    // their plane, unless kept as stored. The first `channels` channels.
    void interleaveInto(std::vector<uint8_t> &out) { interleaveInto(out.data(), out.size(), channels_); }
    // Invariant: samples x bytes <= rowLength_, the bytes of each plane,
    // and samples x channels x bytes <= outSize.
    void interleaveInto(uint8_t *out, size_t outSize, int32_t channels) {
        const int32_t bytes = storedLight_ ? sampleBytes_ : std::min(sampleBytes_, 2);
        const int64_t samples = std::min<int64_t>(rowLength_ / sampleBytes_,
                                                  static_cast<int64_t>(outSize) / (channels * bytes));
        const auto stride = static_cast<size_t>(rowLength_);
        const auto n = static_cast<size_t>(samples);
        // Bytes of three or four channels by the format's own vector code.
        if (bytes == 1 && (channels == 3 || channels == 4)) {
            const int32_t counts[4] = {static_cast<int32_t>(n), static_cast<int32_t>(n), static_cast<int32_t>(n),
                                       static_cast<int32_t>(n)};
            return psd::interleavePlanes(planes_.data(), rowLength_, counts, channels, out);
        }
        switch (channels * 10 + bytes) {
        case 21: return interleaveSamples<2, 1>(planes_.data(), stride, n, out);
        case 22: return interleaveSamples<2, 2>(planes_.data(), stride, n, out);
        case 31: return interleaveSamples<3, 1>(planes_.data(), stride, n, out);
        case 32: return interleaveSamples<3, 2>(planes_.data(), stride, n, out);
        case 41: return interleaveSamples<4, 1>(planes_.data(), stride, n, out);
        case 42: return interleaveSamples<4, 2>(planes_.data(), stride, n, out);
        default:
            for (size_t x = 0; x < n; ++x)
                for (int32_t c = 0; c < channels; ++c)
                    for (int32_t b = 0; b < bytes; ++b)
                        out[(x * static_cast<size_t>(channels) + static_cast<size_t>(c)) * static_cast<size_t>(bytes) +
                            static_cast<size_t>(b)] = plane(c)[x * static_cast<size_t>(bytes) + static_cast<size_t>(b)];
        }
    }

    // The usual channel counts and depths with both known to the compiler:
    // a loop over both a sample took 38 % of a 16-bit RGB read.
    template <int Channels, int Bytes>
    static void interleaveSamples(const uint8_t *planes, size_t stride, size_t samples, uint8_t *out) {
        for (size_t x = 0; x < samples; ++x, out += Channels * Bytes)
            for (int c = 0; c < Channels; ++c)
                for (int b = 0; b < Bytes; ++b) out[c * Bytes + b] = planes[static_cast<size_t>(c) * stride + x * Bytes + b];
    }

    ChannelRows &source_;
    const DocumentHeader &h_;
    int64_t rowLength_;
    int32_t sampleBytes_;
    int32_t channels_;
    bool cmykAlpha_;  // a fifth channel of CMYK, or a fourth of Lab, is transparency
    bool storedLight_;
    std::vector<uint8_t> planes_, row_;
    std::unique_ptr<ColourToSrgb> colour_;  // Lab, or CMYK through its profile
};


}  // namespace

RowFormat formatOfLoad(const DocumentInfo &d) {
    RowFormat format = rowsOfDepth(d.info.bitsPerPixel, d.info.width, d.info.height,
                                   d.header.mode == psd::PSD_MODE_INDEXED);
    if (format.kind == ImageKind::Indexed) format.palette = d.palette;
    if (d.greyAlpha) format.kind = ImageKind::GreyAlpha;
    if (d.cmykAlpha || d.labAlpha) format.kind = ImageKind::Rgba;
    format.linearLight = d.header.depth == 32;
    if (d.header.depth == 32 && d.storedLight) format.bitDepth = 32, format.linearLight = false;
    return format;
}

int32_t loadChannelRows(ChannelRows &source, const DocumentInfo &d, RowWriter &writer, std::string &why) {
    try {
        PlaneConverter converter(source, d);
        return converter.load(d, writer, formatOfLoad(d), why);
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NOMEM;
    }
}

}  // namespace psdhost
