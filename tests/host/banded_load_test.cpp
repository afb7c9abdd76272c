// Bands of rows decoded by threads give the writer what the filter gives
// it: the same kind of rows, every row in order, the rows before a damaged
// one and the same status; and where the table of row lengths cannot be
// read whole, nothing, so that the filter reads the document as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filter/flt.h"
#include "host/load/banded_load.h"
#include "host/load/filter_library.h"
#include "host/pipeline/document_description.h"
#include "tests/support/psd_builder.h"

namespace {

namespace fs = std::filesystem;
using psdhost::RowFormat;

struct Taken : psdhost::RowWriter {
    RowFormat format;
    std::vector<std::vector<uint8_t>> rows;
    bool finished = false;
    bool begin(const RowFormat &f, std::string &) override {
        format = f;
        return true;
    }
    bool writeRow(const uint8_t *row, std::string &) override {
        rows.emplace_back(row, row + format.rowBytes());
        return true;
    }
    bool finish(std::string &) override {
        finished = true;
        return true;
    }
};

const psdhost::FilterLibrary &filter() {
    static psdhost::FilterLibrary lib;
    static const bool loaded = [] {
        std::string why;
        const bool ok = psdhost::loadFilterLibrary(PSD_FILTER_PATH, lib, why);
        EXPECT_TRUE(ok) << why;
        return ok;
    }();
    EXPECT_TRUE(loaded);
    return lib;
}

psdhost::DocumentInfo describe(const std::string &path) {
    return psdhost::openDocument(filter(), path, psdhost::Limits{}, psdhost::Reach::Load, false).description.document;
}

struct Compared {
    int32_t filterStatus = 0, bandedStatus = 0;
    size_t filterRows = 0;
};

// Both loads of the document; the rows and kinds compared where bands read it.
Compared compare(const std::string &path, const psdhost::BandChoices &choices) {
    const psdhost::DocumentInfo d = describe(path);
    Taken byFilter, inBands;
    std::string why;
    Compared c;
    c.filterStatus = psdhost::loadDocument(filter(), path, d, byFilter, why);
    c.filterRows = byFilter.rows.size();
    c.bandedStatus = psdhost::loadInBands(path, d, inBands, why, choices);
    if (c.bandedStatus == psdhost::kNotBanded) {
        EXPECT_TRUE(inBands.rows.empty()) << path;
        return c;
    }
    EXPECT_EQ(c.bandedStatus, c.filterStatus) << path;
    EXPECT_EQ(inBands.finished, byFilter.finished) << path;
    EXPECT_EQ(inBands.format.kind, byFilter.format.kind) << path;
    EXPECT_EQ(inBands.format.bitDepth, byFilter.format.bitDepth) << path;
    EXPECT_EQ(inBands.format.width, byFilter.format.width) << path;
    EXPECT_EQ(inBands.format.height, byFilter.format.height) << path;
    EXPECT_EQ(inBands.rows.size(), byFilter.rows.size()) << path;
    EXPECT_TRUE(inBands.rows == byFilter.rows) << path;
    return c;
}

// Small bands, so that a few rows make several, and more threads than cores
// need not be.
psdhost::BandChoices smallBands(int32_t rows) {
    psdhost::BandChoices choices;
    choices.workers = 3;
    choices.bandRows = rows;
    choices.leastBytes = 0;
    return choices;
}

// Rows of varied runs and literals, each different from the others.
tk::Bytes packedRow(int32_t width, int32_t y, int32_t c) {
    tk::Bytes plain(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x)
        plain[static_cast<size_t>(x)] = static_cast<uint8_t>(x < width / 3 ? y * 5 + c : x * 31 + y * 7 + c * 13);
    tk::Bytes packed;
    // A run of the first third, literals for the rest.
    const int32_t run = width / 3;
    for (int32_t left = run; left > 0; left -= 128) {
        const int32_t n = std::min(left, 128);
        packed.push_back(static_cast<uint8_t>(257 - n));
        packed.push_back(plain[0]);
    }
    const tk::Bytes rest = tk::literalPackets(tk::Bytes(plain.begin() + run, plain.end()));
    packed.insert(packed.end(), rest.begin(), rest.end());
    return packed;
}

tk::Bytes documentOf(int16_t mode, int16_t channels, int32_t width, int32_t height, int16_t version = 1) {
    tk::DocHeader h = tk::packedHeader(channels, width, height, 8, mode);
    h.version = version;
    std::vector<std::vector<tk::Bytes>> rows(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t y = 0; y < height; ++y) rows[static_cast<size_t>(c)].push_back(packedRow(width, y, c));
    return tk::packedDocument(h, rows);
}

// The document in a scratch file of the test's own, removed with it.
struct ScratchDocument {
    ScratchDocument(const std::string &name, const tk::Bytes &bytes)
        : path((fs::temp_directory_path() / ("psd-banded-" + std::to_string(::getpid()) + "-" + name + ".psd")).string()) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~ScratchDocument() { fs::remove(path); }
    const std::string path;
};

// Where a version-1 document's table ends: the front part, then two bytes
// a row of a channel.
size_t tableEnd(int16_t channels, int32_t height, int16_t mode) {
    return tk::frontPart(tk::packedHeader(channels, 1, height, 8, mode)).size() + size_t{2} * static_cast<size_t>(channels) * static_cast<size_t>(height);
}

struct Case {
    const char *name;
    int16_t mode, channels;
    int32_t width, height, bandRows;
    // What is done to the document's bytes before it is read.
    enum class Damage { None, CutInRows, CutInTable, LyingEntry } damage = Damage::None;
    int16_t version = 1;
};

class BandedLoad : public ::testing::TestWithParam<Case> {};

TEST_P(BandedLoad, GivesWhatTheFilterGives) {
    const Case &k = GetParam();
    tk::Bytes doc = documentOf(k.mode, k.channels, k.width, k.height, k.version);
    const size_t table = tableEnd(k.channels, k.height, k.mode);
    switch (k.damage) {
    case Case::Damage::None: break;
    // Within the last channel's last rows: the rows before them are whole.
    case Case::Damage::CutInRows: doc.resize(doc.size() - 100); break;
    case Case::Damage::CutInTable: doc.resize(table - 3); break;
    // Row 5 of channel 0 says it is longer than it is: the rows after it
    // are read where the entry puts them, as the filter reads them.
    case Case::Damage::LyingEntry:
        doc[table - size_t{2} * static_cast<size_t>(k.channels) * static_cast<size_t>(k.height) + 2 * 5] = 0x01;
        break;
    }
    const ScratchDocument scratch(k.name, doc);
    const Compared c = compare(scratch.path, smallBands(k.bandRows));
    EXPECT_EQ(c.bandedStatus == psdhost::kNotBanded, k.damage == Case::Damage::CutInTable);
    if (k.damage == Case::Damage::None) {
        EXPECT_EQ(c.filterStatus, FLT_SUCCESS);
    } else if (k.damage == Case::Damage::CutInRows) {
        EXPECT_EQ(c.filterStatus, FLT_ERR_READ);
        EXPECT_GT(c.filterRows, 30u);
        EXPECT_LT(c.filterRows, static_cast<size_t>(k.height));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, BandedLoad,
    ::testing::Values(Case{"rgb", 3, 3, 37, 23, 4}, Case{"rgb_one_band_a_row", 3, 3, 300, 7, 1},
                      Case{"rgba", 3, 4, 29, 17, 5}, Case{"rgb_of_five_channels", 3, 5, 21, 12, 5},
                      Case{"grey", 1, 1, 41, 19, 3}, Case{"rgb_large_document", 3, 3, 33, 14, 4, Case::Damage::None, 2},
                      Case{"rgb_cut_in_rows", 3, 3, 37, 40, 3, Case::Damage::CutInRows},
                      Case{"grey_cut_in_rows", 1, 1, 37, 40, 6, Case::Damage::CutInRows},
                      Case{"rgb_cut_in_table", 3, 3, 37, 40, 3, Case::Damage::CutInTable},
                      Case{"rgb_lying_entry", 3, 3, 37, 40, 3, Case::Damage::LyingEntry}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Every corpus document bands can read, hostile ones among them.
TEST(BandedLoadCorpus, GivesWhatTheFilterGivesOnEveryDocumentItReads) {
    const fs::path corpus = PSD_CORPUS_DIR;
    if (std::string(PSD_CORPUS_DIR).empty() || !fs::is_directory(corpus)) GTEST_SKIP() << "no corpus folder given";
    int banded = 0;
    for (const auto &entry : fs::recursive_directory_iterator(corpus)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".psd" && ext != ".psb")) continue;
        if (compare(entry.path().string(), smallBands(7)).bandedStatus != psdhost::kNotBanded) ++banded;
    }
    EXPECT_GT(banded, 0) << "no corpus document is one bands read";
}

}  // namespace
