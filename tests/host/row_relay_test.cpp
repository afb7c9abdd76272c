// A load relayed from a thread of its own gives its writer what the load
// would have given it directly: every row in order, the load's status and
// reason, the writer's own failures, and a stop that reaches the load.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "filter/flt.h"
#include "host/load/psd_document.h"
#include "host/rows/row_relay.h"

namespace {

using psdhost::RowFormat;
using psdhost::RowWriter;

RowFormat greyRows(int32_t width, int32_t height) {
    RowFormat f;
    f.kind = psdhost::ImageKind::Grey;
    f.width = width;
    f.height = height;
    return f;
}

// Row y's bytes, each different from its neighbours'.
std::vector<uint8_t> rowOf(int32_t y, int32_t width) {
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(y * 7 + x);
    return row;
}

// A load that delivers rows until failAfter (then fails with its status),
// and counts what it was let deliver.
struct Load {
    RowFormat format;
    int32_t failAfter = -1;  // rows before the failure; -1: none
    int32_t failure = FLT_ERR_READ;
    std::atomic<int32_t> delivered{0};

    int32_t operator()(RowWriter &writer, std::string &why) {
        if (failAfter == 0) {
            why = "failed at once";
            return failure;
        }
        if (!writer.begin(format, why)) return psdhost::kWriterFailed;
        for (int32_t y = 0; y < format.height; ++y) {
            if (y == failAfter) {
                why = "failed at row " + std::to_string(y);
                return failure;
            }
            if (!writer.writeRow(rowOf(y, format.width).data(), why)) return psdhost::kWriterFailed;
            ++delivered;
        }
        return writer.finish(why) ? FLT_SUCCESS : psdhost::kWriterFailed;
    }
};

// Keeps every row, and fails (or throws) where it is told to.
struct Keeper : RowWriter {
    int32_t failAt = -1;   // the row whose write fails
    bool throwInstead = false;
    bool finishFails = false;
    bool begun = false, finished = false;
    RowFormat format;
    std::vector<std::vector<uint8_t>> rows;

    bool begin(const RowFormat &f, std::string &) override {
        begun = true;
        format = f;
        return true;
    }
    bool writeRow(const uint8_t *row, std::string &why) override {
        if (static_cast<int32_t>(rows.size()) == failAt) {
            if (throwInstead) throw std::bad_alloc();
            why = "the writer's own failure";
            return false;
        }
        rows.emplace_back(row, row + format.rowBytes());
        return true;
    }
    bool finish(std::string &why) override {
        finished = true;
        if (finishFails) why = "the writer could not finish";
        return !finishFails;
    }
};

int32_t relayed(Load &load, Keeper &keeper, std::string &why, size_t chunkBytes) {
    return psdhost::relayRows([&load](RowWriter &w, std::string &y) { return load(w, y); }, keeper, why, chunkBytes);
}

// Chunks of many rows, of one row, and rows longer than a chunk.
class RelayedRows : public testing::TestWithParam<size_t> {};

TEST_P(RelayedRows, ArriveInOrderAndWhole) {
    Load load;
    load.format = greyRows(300, 1000);
    Keeper keeper;
    std::string why;
    ASSERT_EQ(relayed(load, keeper, why, GetParam()), FLT_SUCCESS) << why;
    EXPECT_TRUE(keeper.begun);
    EXPECT_TRUE(keeper.finished);
    ASSERT_EQ(keeper.rows.size(), 1000u);
    for (int32_t y = 0; y < 1000; ++y) ASSERT_EQ(keeper.rows[static_cast<size_t>(y)], rowOf(y, 300)) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, RelayedRows, testing::Values(psdhost::kRelayChunkBytes, 300, 100));

TEST(RelayedLoad, FailingPartWayKeepsItsStatusAndReasonAfterTheRowsBeforeIt) {
    Load load;
    load.format = greyRows(64, 500);
    load.failAfter = 321;
    Keeper keeper;
    std::string why;
    EXPECT_EQ(relayed(load, keeper, why, 64 * 10), FLT_ERR_READ);
    EXPECT_EQ(why, "failed at row 321");
    EXPECT_EQ(keeper.rows.size(), 321u);
    EXPECT_FALSE(keeper.finished);
}

TEST(RelayedLoad, FailingBeforeAnyRowNeverBeginsTheWriter) {
    Load load;
    load.format = greyRows(64, 10);
    load.failAfter = 0;
    load.failure = FLT_ERR_FORMAT;
    Keeper keeper;
    std::string why;
    EXPECT_EQ(relayed(load, keeper, why, 64), FLT_ERR_FORMAT);
    EXPECT_EQ(why, "failed at once");
    EXPECT_FALSE(keeper.begun);
    EXPECT_FALSE(keeper.finished);
}

// A writer that fails stops the load long before its end, with the
// writer's reason, whether it says so or throws.
TEST(RelayedLoad, AWriterThatFailsStopsTheLoad) {
    for (const bool throwing : {false, true}) {
        Load load;
        load.format = greyRows(1000, 100000);
        Keeper keeper;
        keeper.failAt = 50;
        keeper.throwInstead = throwing;
        std::string why;
        EXPECT_EQ(relayed(load, keeper, why, 4000), psdhost::kWriterFailed);
        EXPECT_EQ(why, throwing ? "out of memory" : "the writer's own failure");
        EXPECT_EQ(keeper.rows.size(), 50u);
        EXPECT_FALSE(keeper.finished);
        // The ring holds a few chunks of four rows: the load was let run
        // no further than that beyond the failing row.
        EXPECT_LT(load.delivered.load(), 200);
    }
}

TEST(RelayedLoad, AWriterThatCannotFinishFailsTheLoad) {
    Load load;
    load.format = greyRows(16, 40);
    Keeper keeper;
    keeper.finishFails = true;
    std::string why;
    EXPECT_EQ(relayed(load, keeper, why, 64), psdhost::kWriterFailed);
    EXPECT_EQ(why, "the writer could not finish");
    EXPECT_EQ(keeper.rows.size(), 40u);
}

}  // namespace
