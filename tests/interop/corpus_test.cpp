// Real documents that other people's tools wrote. Those of a kind the module
// reads load with the pixels that two independent readers agree on; every
// other one gets its status from fltInfo, and fltLoad ends with a status
// without touching memory outside a buffer.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/harness.h"
#include "tests/support/oracle.h"
#include "tests/support/test_kernel.h"

namespace {

using tk::Bytes;
namespace oracle = tk::oracle;

struct CorpusFile {
    std::string file;
    int version = 0, mode = 0, depth = 0, channels = 0;
    int64_t width = 0, height = 0;
    bool truncated = false;
    int compression = -1;
    int64_t dataStart = 0, bytes = 0;
};

void PrintTo(const CorpusFile &c, std::ostream *os) { *os << c.file; }

std::string corpusDir() { return PSD_CORPUS_DIR; }

std::vector<CorpusFile> listCorpus() {
    std::vector<CorpusFile> files;
    std::ifstream manifest(corpusDir() + "/manifest.tsv");
    std::string line;
    std::getline(manifest, line);  // the column names
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        CorpusFile f;
        std::string compression, colorData;
        std::getline(in, f.file, '\t');
        in >> f.version >> f.mode >> f.depth >> f.channels >> f.width >> f.height >> colorData >> compression;
        f.truncated = compression == "truncated";
        if (!f.truncated) {
            f.compression = std::stoi(compression);
            in >> f.dataStart >> f.bytes;
        }
        files.push_back(f);
    }
    if (files.empty()) files.push_back(CorpusFile{});  // one test that says it is skipped
    return files;
}

// The regression files of a reader's fuzzing: rows and tiles outside the
// image, compression words of 65535 and 49210, sections that never end.
bool isHostile(const CorpusFile &f) {
    for (const char *mark : {"oob-write", "timeout-", "combined_larger_than_size"})
        if (f.file.find(mark) != std::string::npos) return true;
    return f.compression > 1;
}

// Uncompressed image data that the file is too short to hold.
bool rawDataCutShort(const CorpusFile &f) {
    const int64_t rowLength = (int64_t{f.depth} * f.width + 7) / 8;
    return f.compression == 0 && f.dataStart + int64_t{f.channels} * f.height * rowLength > f.bytes;
}

// A kind psdtool converts: the filter's, and large documents of the same
// kinds and 16-bit RGB, which the host library reads itself.
bool isConvertedKind(const CorpusFile &f) {
    if ((f.version != 1 && f.version != 2) || f.truncated || isHostile(f)) return false;
    if (f.mode == 3 && f.depth == 16 && f.channels >= 3) return true;
    switch (f.mode) {
    case 0: return f.depth == 1;
    case 1: return f.depth == 8 || f.depth == 16;
    case 2: return f.depth == 8;
    case 3: return f.depth == 8 && f.channels >= 3;
    default: return false;
    }
}

// A kind the filter reads.
bool isReadKind(const CorpusFile &f) { return f.version == 1 && !(f.mode == 3 && f.depth == 16) && isConvertedKind(f); }

int32_t expectedInfoStatus(const CorpusFile &f) {
    if (f.version != 1) return FLT_ERR_FORMAT;
    if (f.mode > 3) return FLT_ERR_MODE;
    if (f.truncated) return FLT_ERR_READ;
    return FLT_SUCCESS;
}

// Pixels in one form every reader can be brought to: one grey byte a pixel
// for bitmap and greyscale documents (the high byte of 16-bit samples), red,
// green and blue bytes for indexed and RGB documents, as stored. A merged
// image with transparency is stored matted with white; ImageMagick and
// psd-tools take the matte out, so their colours are matted again here, and
// pixels too transparent to say anything are left out of the comparison.
struct Canonical {
    Bytes pixels;
    std::vector<bool> counts;  // per pixel
};

bool canonicalIsGrey(const CorpusFile &f) { return f.mode == 0 || f.mode == 1; }

Canonical allCount(Bytes pixels, size_t n) { return Canonical{std::move(pixels), std::vector<bool>(n, true)}; }

uint8_t matted(uint8_t colour, uint8_t alpha) {
    return static_cast<uint8_t>((colour * alpha + 127) / 255 + 255 - alpha);
}

std::optional<Canonical> canonicalFromPixels(const CorpusFile &f, const std::string &m, const oracle::Decoded &d,
                                             bool invertBitmap, bool unmattedAlpha) {
    const bool grey = canonicalIsGrey(f);
    const size_t n = static_cast<size_t>(d.width) * static_cast<size_t>(d.height);
    if (d.width != f.width || d.height != f.height) return std::nullopt;
    auto sampleSize = [&](size_t perPixel) { return d.pixels.size() == n * perPixel; };
    Bytes out;
    if ((m == "1" || m == "L" || m == "gray") && sampleSize(1) && grey) {
        out = d.pixels;
        if (m == "1" && invertBitmap)
            for (auto &b : out) b = static_cast<uint8_t>(255 - b);
    } else if ((m == "LA" || m == "I;16" || m == "I;16B" || m == "I") && sampleSize(2) && grey) {
        for (size_t i = 0; i < n; ++i) out.push_back(d.pixels[2 * i]);
    } else if ((m == "RGB" || m == "rgb") && !grey && sampleSize(3)) {
        out = d.pixels;
    } else if ((m == "RGBA" || m == "rgba") && !grey && sampleSize(4)) {
        Canonical c;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t *px = d.pixels.data() + 4 * i;
            for (int k = 0; k < 3; ++k) c.pixels.push_back(unmattedAlpha ? matted(px[k], px[3]) : px[k]);
            c.counts.push_back(!unmattedAlpha || px[3] >= 16);
        }
        return c;
    } else if (m == "P" && !grey && sampleSize(1) && d.palette.size() == 768) {
        for (uint8_t index : d.pixels)
            out.insert(out.end(), d.palette.begin() + 3 * index, d.palette.begin() + 3 * index + 3);
    } else {
        return std::nullopt;
    }
    return allCount(std::move(out), n);
}

std::optional<Canonical> canonicalFromReader(const CorpusFile &f, const std::string &reader, const std::string &path) {
    if (reader == "ImageMagick") {
        const std::string map = canonicalIsGrey(f) ? "gray" : f.channels >= 4 && f.mode == 3 ? "rgba" : "rgb";
        const auto d = oracle::decodeWithImageMagick(path, map);
        if (!d) return std::nullopt;
        return canonicalFromPixels(f, map, *d, false, true);
    }
    const auto d = oracle::decodeWith(reader, path);
    if (!d) return std::nullopt;
    // Pillow shows bitmap documents inverted, and gives stored colours.
    const bool pillow = reader == "pillow";
    return canonicalFromPixels(f, d->mode, *d, pillow, !pillow);
}

Canonical canonicalFromLoad(const CorpusFile &f, const tk::LoadResult &r) {
    Bytes out;
    const FltColorEntry *palette = f.mode == 2 ? krnPaletteEntries(r.bitmap.palette) : nullptr;
    for (const Bytes &row : r.rows) {
        for (int64_t x = 0; x < f.width; ++x) {
            const auto xs = static_cast<size_t>(x);
            switch (f.mode) {
            case 0: out.push_back(((row[xs / 8] >> (7 - x % 8)) & 1) ? 0 : 255); break;
            case 1: out.push_back(row[f.depth == 16 ? 2 * xs : xs]); break;
            case 2: {
                const FltColorEntry &e = palette[row[xs]];
                out.insert(out.end(), {e.red, e.green, e.blue});
                break;
            }
            default: {
                const size_t b = static_cast<size_t>(r.bitmap.bitsPerPixel / 8);
                out.insert(out.end(), row.begin() + static_cast<long>(xs * b), row.begin() + static_cast<long>(xs * b + 3));
            }
            }
        }
    }
    return allCount(std::move(out), static_cast<size_t>(f.width * f.height));
}

// Readers round 16-bit samples to 8 bits, and mattes, differently.
struct Comparison {
    bool same = true;
    size_t firstDifference = 0;
};

Comparison compare(const CorpusFile &f, const Canonical &a, const Canonical &b) {
    if (a.pixels.size() != b.pixels.size() || a.counts.empty()) return {false, 0};
    const size_t perPixel = a.pixels.size() / a.counts.size();
    const int tolerance = f.depth == 16 ? 1 : f.channels >= 4 && f.mode == 3 ? 2 : 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const size_t pixel = i / perPixel;
        if (!a.counts[pixel] || !b.counts[pixel]) continue;
        if (std::abs(int{a.pixels[i]} - int{b.pixels[i]}) > tolerance) return {false, i};
    }
    return {};
}

class Corpus : public testing::TestWithParam<CorpusFile> {};

TEST_P(Corpus, InfoGivesItsStatusAndLoadEndsSafely) {
    const CorpusFile &f = GetParam();
    if (f.file.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR to a folder with manifest.tsv";
    tk::TestKernel k;
    k.addFile("doc", oracle::readFile(corpusDir() + "/" + f.file));
    // Documents of other kinds are loaded into 32-bit rows all the same.
    const tk::InfoResult info = tk::runInfo("doc");
    EXPECT_EQ(info.status, expectedInfoStatus(f));
    tk::LoadTarget target{32, static_cast<int32_t>(std::min<int64_t>(f.height, 1 << 16)),
                          static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(f.width, 0), 1 << 16) * 4)};
    if (info.status == FLT_SUCCESS && isReadKind(f)) target = tk::targetFromInfo(info.info);
    const tk::LoadResult load = tk::runLoad("doc", target);
    EXPECT_TRUE(load.status == FLT_SUCCESS || load.status == FLT_ERR_READ || load.status == FLT_ERR_NOMEM ||
                load.status == FLT_ERR_SEEK)
        << load.status;
    EXPECT_EQ(k.imbalance(), "");
    if (!isReadKind(f)) return;
    if (rawDataCutShort(f)) {
        // Every row before the end of the file is delivered, then the load
        // says it came up short.
        EXPECT_EQ(load.status, FLT_ERR_READ);
        EXPECT_LT(load.rows.size(), static_cast<size_t>(f.height));
        return;
    }
    EXPECT_EQ(load.status, FLT_SUCCESS);
    ASSERT_EQ(load.rows.size(), static_cast<size_t>(f.height));

    const std::string path = corpusDir() + "/" + f.file;
    std::vector<std::pair<std::string, Canonical>> views;
    for (const std::string reader : {"ImageMagick", "pillow", "psdtools"}) {
        const bool have = reader == "ImageMagick" ? oracle::haveImageMagick()
                          : reader == "pillow"     ? oracle::havePillow()
                                                   : oracle::havePsdTools();
        if (!have) continue;
        if (auto v = canonicalFromReader(f, reader, path)) views.emplace_back(reader, *v);
    }
    const Canonical ours = canonicalFromLoad(f, load);
    for (size_t a = 0; a < views.size(); ++a)
        for (size_t b = a + 1; b < views.size(); ++b) {
            if (!compare(f, views[a].second, views[b].second).same) continue;
            const Comparison c = compare(f, ours, views[a].second);
            EXPECT_TRUE(c.same) << "differs from " << views[a].first << " and " << views[b].first << " at byte "
                                << c.firstDifference;
            return;
        }
    GTEST_SKIP() << views.size() << " readers decoded it and no two agree";
}

INSTANTIATE_TEST_SUITE_P(Documents, Corpus, testing::ValuesIn(listCorpus()),
                         [](const testing::TestParamInfo<CorpusFile> &i) {
                             std::string name = i.param.file.empty() ? "none" : i.param.file;
                             for (char &ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace

#ifdef PSDTOOL_PATH
namespace {

// A picture as colour (one grey or three RGB bytes a pixel) and, when the
// reader gives one, alpha: the form in which psdtool's PNG and the readers'
// views of the document are compared, with no matte put back.
struct Picture {
    Bytes colour;
    Bytes alpha;
};

std::optional<Picture> pictureOf(const oracle::Decoded &d, bool grey) {
    const size_t n = static_cast<size_t>(d.width) * static_cast<size_t>(d.height);
    const std::string &m = d.mode;
    Picture p;
    auto take = [&](size_t perPixel, size_t colours, size_t step, bool hasAlpha) {
        if (d.pixels.size() != n * perPixel) return false;
        for (size_t i = 0; i < n; ++i) {
            for (size_t c = 0; c < colours; ++c) p.colour.push_back(d.pixels[i * perPixel + c * step]);
            if (hasAlpha) p.alpha.push_back(d.pixels[i * perPixel + perPixel - step]);
        }
        return true;
    };
    bool ok = false;
    if (grey && (m == "1" || m == "L" || m == "gray")) ok = take(1, 1, 1, false);
    else if (grey && (m == "I;16" || m == "I;16B" || m == "I")) ok = take(2, 1, 2, false);
    else if (grey && m == "LA") ok = take(2, 1, 1, false);
    else if (!grey && (m == "RGB" || m == "rgb")) ok = take(3, 3, 1, false);
    else if (!grey && (m == "RGBA" || m == "rgba")) ok = take(4, 3, 1, true);
    else if (!grey && m == "P" && d.palette.size() == 768 && d.pixels.size() == n) {
        for (uint8_t index : d.pixels) p.colour.insert(p.colour.end(), d.palette.begin() + 3 * index, d.palette.begin() + 3 * index + 3);
        ok = true;
    }
    if (!ok) return std::nullopt;
    return p;
}

bool samePicture(const Picture &a, const Picture &b, int tolerance) {
    if (a.colour.size() != b.colour.size()) return false;
    for (size_t i = 0; i < a.colour.size(); ++i)
        if (std::abs(int{a.colour[i]} - int{b.colour[i]}) > tolerance) return false;
    return a.alpha.empty() || b.alpha.empty() || a.alpha == b.alpha;
}

// psdtool's picture of every document of a kind it reads equals what
// ImageMagick and psd-tools agree on, transparency included: the white a
// transparent merged image is stored over is taken out by psdtool itself.
TEST_P(Corpus, PsdtoolPicturesAreWhatTwoReadersAgreeOn) {
    const CorpusFile &f = GetParam();
    if (f.file.empty()) GTEST_SKIP() << "no corpus: set PSD_CORPUS_DIR to a folder with manifest.tsv";
    if (!isConvertedKind(f) || rawDataCutShort(f)) GTEST_SKIP() << "not a document psdtool converts";
    if (!oracle::haveImageMagick() || !oracle::havePsdTools() || !oracle::havePillow())
        GTEST_SKIP() << "ImageMagick, psd-tools and Pillow are all needed";
    const std::string path = corpusDir() + "/" + f.file;
    const bool grey = canonicalIsGrey(f);
    const auto im = oracle::decodeWithImageMagick(path, grey ? "gray" : f.channels >= 4 ? "rgba" : "rgb");
    const auto pt = oracle::decodeWith("psdtools", path);
    const auto imPicture = im ? pictureOf(*im, grey) : std::nullopt, ptPicture = pt ? pictureOf(*pt, grey) : std::nullopt;
    const int tolerance = f.depth == 16 ? 1 : 0;
    if (!imPicture || !ptPicture || !samePicture(*imPicture, *ptPicture, tolerance))
        GTEST_SKIP() << "ImageMagick and psd-tools do not agree on it";
    std::string name = f.file;
    for (char &ch : name) ch = ch == '/' ? '_' : ch;
    const std::string png = oracle::scratchPath(name + ".png");
    Bytes out;
    ASSERT_EQ(oracle::run(std::string(PSDTOOL_PATH) + " convert " + oracle::quote(path) + " " + oracle::quote(png) + " 2>&1", &out), 0)
        << std::string(out.begin(), out.end());
    const auto ours = oracle::decodeWith("pillow", png);
    ASSERT_TRUE(ours.has_value());
    auto ourPicture = pictureOf(*ours, grey);
    ASSERT_TRUE(ourPicture.has_value()) << ours->mode;
    // The readers show a grey document's transparency by its stored grey,
    // over white; psdtool takes the white out, so it is put back to compare.
    const bool greyAlpha = grey && ours->mode == "LA";
    if (greyAlpha)
        for (size_t i = 0; i < ourPicture->colour.size(); ++i) {
            const int c = ours->pixels[2 * i], a = ours->pixels[2 * i + 1];
            ourPicture->colour[i] = static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
        }
    EXPECT_TRUE(samePicture(*ourPicture, *imPicture, greyAlpha ? 1 : tolerance)) << "mode " << ours->mode;
    EXPECT_EQ(ourPicture->alpha.empty(), ptPicture->alpha.empty()) << "alpha where psd-tools has " << (ptPicture->alpha.empty() ? "none" : "some");
}

}  // namespace
#endif
