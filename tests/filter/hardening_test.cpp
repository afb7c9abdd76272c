// Failure handling across the board: every prefix of a document, every
// kernel call made to fail in turn, memory that does not grow with the
// image, and many calls at once on different threads.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "tests/support/sample_documents.h"
#include "tests/support/harness.h"
#include "tests/support/test_kernel.h"

namespace {

using tk::Bytes;
using tk::Op;

using tk::bitsPerPixelOf;
using tk::Kind;

using tk::DocumentShape;
using tk::kDocuments;
using tk::document;
using tk::frontPartSize;

tk::LoadTarget targetFor(const DocumentShape &s, int32_t width = 11, int32_t height = 5) {
    const int32_t bpp = bitsPerPixelOf(s.kind);
    return tk::LoadTarget{bpp, height, (width * bpp + 31) / 32 * 4};
}

class EveryDocument : public testing::TestWithParam<DocumentShape> {};


TEST_P(EveryDocument, EveryPrefixEndsWithAClearStatusAndNothingLeaked) {
    const Bytes whole = document(GetParam());
    for (size_t n = 0; n <= whole.size(); ++n) {
        tk::TestKernel k;
        k.addFile("doc", Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        // Only the complete front part is described; only the whole file loads.
        EXPECT_EQ(tk::runInfo("doc").status, n >= frontPartSize(GetParam()) ? FLT_SUCCESS : FLT_ERR_READ) << n;
        const tk::LoadResult r = tk::runLoad("doc", targetFor(GetParam()));
        EXPECT_EQ(r.status, n == whole.size() ? FLT_SUCCESS : FLT_ERR_READ) << n;
        EXPECT_EQ(k.imbalance(), "") << n;
        EXPECT_EQ(k.count(Op::FileClose), 1) << n;
        EXPECT_EQ(k.count(Op::BitmapRelease), n >= frontPartSize(GetParam()) ? 1 : 0) << n;
    }
}

// The nth logged kernel call, notes left out.
const tk::Call &nthCall(const tk::TestKernel &k, int nth) {
    for (const tk::Call &c : k.calls())
        if (c.op != Op::Note && --nth == 0) return c;
    return k.calls().back();
}

bool reachedColourSetUp(const tk::TestKernel &k) {
    for (const tk::Call &c : k.calls())
        if (c.op == Op::FileSeek && c.arg1 == 0 && c.arg2 == KRN_SEEK_CUR) return true;
    return false;
}

// The clean-up after a kernel call failed: the file closed once, every block
// freed, the target released once when the colour set-up was reached.
TEST_P(EveryDocument, EveryKernelCallOfALoadMayFail) {
    const Bytes doc = document(GetParam());
    int calls = 0;
    {
        tk::TestKernel k;
        k.addFile("doc", doc);
        ASSERT_EQ(tk::runLoad("doc", targetFor(GetParam())).status, FLT_SUCCESS);
        calls = k.totalCalls();
    }
    for (int nth = 1; nth <= calls; ++nth) {
        tk::TestKernel k;
        k.addFile("doc", doc);
        k.failCallNumber(nth);
        const tk::LoadResult r = tk::runLoad("doc", targetFor(GetParam()));
        const Op failed = nthCall(k, nth).op;
        SCOPED_TRACE(testing::Message() << "call " << nth << " (" << tk::opName(failed) << ")");
        EXPECT_EQ(k.imbalance(), "");
        switch (failed) {
        case Op::FileOpen: EXPECT_EQ(r.status, FLT_ERR_OPEN); break;
        case Op::MemAlloc: EXPECT_EQ(r.status, FLT_ERR_NOMEM); break;
        case Op::FileRead: EXPECT_EQ(r.status, FLT_ERR_READ); break;
        // Seeks are not examined but ahead of the colour table: the read
        // after a failed one comes up short, or takes other bytes.
        case Op::FileSeek:
            EXPECT_TRUE(r.status == FLT_SUCCESS || r.status == FLT_ERR_READ || r.status == FLT_ERR_SEEK) << r.status;
            break;
        default: EXPECT_EQ(r.status, FLT_SUCCESS); break;
        }
        // The position query is the last step before the colour set-up.
        EXPECT_EQ(k.count(Op::BitmapRelease), reachedColourSetUp(k) ? 1 : 0);
        EXPECT_EQ(k.count(Op::FileClose), failed == Op::FileOpen ? 0 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryDocument, testing::ValuesIn(kDocuments),
                         [](const testing::TestParamInfo<DocumentShape> &i) { return std::string(i.param.name); });

struct SaveShape {
    const char *name;
    int32_t depth;
    bool grey;
};

void PrintTo(const SaveShape &s, std::ostream *os) { *os << s.name; }

tk::SaveImage saveImage(tk::TestKernel &k, const SaveShape &s, int32_t width, int32_t height) {
    tk::SaveImage img;
    img.width = width;
    img.height = height;
    const int32_t rowBytes = s.depth == 1 ? (width + 7) / 8 : width * s.depth / 8;
    img.bytesPerLine = (rowBytes + 3) / 4 * 4;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row(static_cast<size_t>(img.bytesPerLine));
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i / 3 + y);
        img.rows.push_back(row);
    }
    if (s.grey) img.palette = k.makeGreyRamp();
    img.colorTable.entries[0] = FltColorEntry{0, 0, 0, 0};
    return img;
}

class EverySave : public testing::TestWithParam<SaveShape> {};

TEST_P(EverySave, EveryKernelCallOfASaveMayFail) {
    const SaveShape &s = GetParam();
    tk::SaveOptions o;
    o.depth = s.depth;
    o.sourceBitsPerPixel = s.depth;
    int calls = 0;
    {
        tk::TestKernel k;
        ASSERT_EQ(tk::runSave("out", saveImage(k, s, 9, 4), o).status, FLT_SUCCESS);
        calls = k.totalCalls();
    }
    for (int nth = 1; nth <= calls; ++nth) {
        tk::TestKernel k;
        const tk::SaveImage img = saveImage(k, s, 9, 4);
        k.failCallNumber(nth);
        const tk::SaveRecord r = tk::runSave("out", img, o);
        const Op failed = nthCall(k, nth).op;
        SCOPED_TRACE(testing::Message() << "call " << nth << " (" << tk::opName(failed) << ")");
        EXPECT_EQ(r.beginCalls, 1);
        EXPECT_EQ(r.endCalls, 1);
        EXPECT_EQ(k.imbalance(), "");
        // Closing, freeing and the grey test cannot fail the save: a failed
        // grey test only writes a grey image as indexed.
        const bool harmless = failed == Op::FileClose || failed == Op::MemFree || failed == Op::PaletteIsGray;
        EXPECT_EQ(r.status == FLT_SUCCESS, harmless) << r.status;
        // The end callback comes after the file is closed, and the work
        // buffer is freed after it.
        const std::vector<std::string> t = k.trace();
        const auto end = std::find(t.begin(), t.end(), "end");
        ASSERT_NE(end, t.end());
        EXPECT_EQ(std::find(end, t.end(), "close"), t.end());
        EXPECT_EQ(std::count(end, t.end(), "free"), failed == Op::MemAlloc && k.count(Op::MemAlloc) == 1 ? 0 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, EverySave,
                         testing::Values(SaveShape{"bitmap", 1, false}, SaveShape{"grey", 8, true},
                                         SaveShape{"indexed", 8, false}, SaveShape{"rgb", 24, false}),
                         [](const testing::TestParamInfo<SaveShape> &i) { return std::string(i.param.name); });

TEST(Memory, ALoadHoldsTheSameWhateverTheHeight) {
    for (const DocumentShape &s : kDocuments) {
        int64_t peaks[2] = {0, 0};
        const int32_t heights[2] = {16, 2048};
        for (int i = 0; i < 2; ++i) {
            tk::TestKernel k;
            k.addFile("doc", document(s, 64, heights[i]));
            ASSERT_EQ(tk::runLoad("doc", targetFor(s, 64, heights[i])).status, FLT_SUCCESS) << s.name;
            peaks[i] = k.peakLiveBytes();
        }
        EXPECT_EQ(peaks[0], peaks[1]) << s.name;
        // Two buffers: the input and the target row. The input is one channel
        // row, or one packed row of any length; for RGB and RGBA that is
        // followed, from 67,584 bytes on, by each channel's row decoded.
        const int32_t sampleBits = s.kind == Kind::Bitmap ? 1 : s.kind == Kind::Grey16 ? 16 : 8;
        const int64_t rowLength = (int64_t{sampleBits} * 64 + 7) / 8;
        const int64_t interleaved = s.kind == Kind::Rgb ? 3 : s.kind == Kind::Rgba ? 4 : 0;
        const int64_t packedInput = interleaved > 0 ? 65536 + 2048 + interleaved * rowLength : 65535;
        EXPECT_EQ(peaks[0], (s.packed ? packedInput : rowLength) + targetFor(s, 64, 16).bytesPerLine) << s.name;
    }
}

TEST(Memory, ASaveHoldsTheSameWhateverTheHeight) {
    for (const SaveShape &s : {SaveShape{"bitmap", 1, false}, SaveShape{"indexed", 8, false}, SaveShape{"rgb", 24, false}}) {
        int64_t peaks[2] = {0, 0};
        const int32_t heights[2] = {8, 3000};
        for (int i = 0; i < 2; ++i) {
            tk::TestKernel k;
            tk::SaveOptions o;
            o.depth = o.sourceBitsPerPixel = s.depth;
            ASSERT_EQ(tk::runSave("out", saveImage(k, s, 40, heights[i]), o).status, FLT_SUCCESS);
            peaks[i] = k.peakLiveBytes();
        }
        EXPECT_EQ(peaks[0], peaks[1]) << s.name;
    }
}

// Loads and saves on many threads at once, each with its own kernel, give
// what the same calls give one after another.
TEST(Concurrency, ParallelCallsMatchASerialRun) {
    auto work = [](int i) {
        tk::TestKernel k;
        const DocumentShape &s = kDocuments[static_cast<size_t>(i) % kDocuments.size()];
        k.addFile("doc", document(s, 13 + i % 7, 9));
        const tk::LoadResult loaded = tk::runLoad("doc", targetFor(s, 13 + i % 7, 9));
        const SaveShape rgb{"rgb", 24, false};
        tk::SaveOptions o;
        o.depth = o.sourceBitsPerPixel = 24;
        tk::runSave("out", saveImage(k, rgb, 5 + i % 5, 6), o);
        Bytes out = k.file("out");
        for (const Bytes &row : loaded.rows) out.insert(out.end(), row.begin(), row.end());
        out.push_back(static_cast<uint8_t>(loaded.status));
        return out;
    };
    constexpr int kCalls = 64;
    std::vector<Bytes> serial(kCalls), parallel(kCalls);
    for (int i = 0; i < kCalls; ++i) serial[static_cast<size_t>(i)] = work(i);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < kCalls; i += 8) parallel[static_cast<size_t>(i)] = work(i);
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(parallel, serial);
}

}  // namespace
