// The kernel stand-in against a plain model of a file: its cached reads and
// gathered writes must never show other bytes than direct I/O would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "filter/krn.h"
#include "kernel/memory_files.h"
#include "tests/support/file_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kCreate = KRN_O_BINARY | KRN_O_TRUNC | KRN_O_CREAT | KRN_O_RDWR;

std::string temporaryPath(const char *name) {
    return std::string("/tmp/psdflt-kernel-") + std::to_string(getpid()) + "-" + name;
}

using tk::fileBytes;

// A file as bytes and a position, with the kernel's rules: reads stop at the
// end, writes past the end leave zeros behind them.
struct Model {
    Bytes bytes;
    int64_t position = 0;
    int32_t read(int32_t count, Bytes &out) {
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - position));
        // Past the end a read takes nothing, and forms no iterator there.
        if (n == 0) out.clear();
        else out.assign(bytes.begin() + position, bytes.begin() + position + n);
        position += n;
        return static_cast<int32_t>(n);
    }
    void write(const Bytes &data) {
        if (bytes.size() < static_cast<size_t>(position) + data.size()) bytes.resize(static_cast<size_t>(position) + data.size());
        std::copy(data.begin(), data.end(), bytes.begin() + position);
        position += static_cast<int64_t>(data.size());
    }
};

TEST(KernelFiles, ReadsAndWritesAnywhereMatchAPlainFile) {
    const std::string path = temporaryPath("model");
    std::mt19937 rng(9);
    for (int round = 0; round < 20; ++round) {
        Model model;
        const FltFileHandle h = krnFileOpen(path.c_str(), kCreate, KRN_S_IWRITE);
        ASSERT_GE(h, 0);
        for (int op = 0; op < 400; ++op) {
            const auto kind = rng() % 10;
            if (kind < 3) {
                // Seeks anywhere up to well past the end, or close before the end.
                const int64_t size = static_cast<int64_t>(model.bytes.size());
                const int64_t target = rng() % 2 ? static_cast<int64_t>(rng() % static_cast<std::mt19937::result_type>(size + 700000))
                                                 : std::max<int64_t>(0, size - static_cast<int64_t>(rng() % 300));
                ASSERT_EQ(krnFileSeek(h, static_cast<int32_t>(target), KRN_SEEK_SET), target);
                model.position = target;
            } else if (kind < 7) {
                const size_t n = rng() % 8 == 0 ? 200000 + rng() % 200000 : rng() % 5000;
                Bytes data(n);
                for (auto &b : data) b = static_cast<uint8_t>(rng());
                ASSERT_EQ(krnFileWrite(h, data.data(), static_cast<int32_t>(n)), static_cast<int32_t>(n));
                model.write(data);
            } else {
                const auto n = static_cast<int32_t>(rng() % 3 == 0 ? rng() % 150000 : rng() % 3000);
                Bytes got(static_cast<size_t>(n)), want;
                const int32_t read = krnFileRead(h, got.data(), n);
                ASSERT_EQ(read, model.read(n, want)) << "round " << round << " op " << op;
                got.resize(static_cast<size_t>(read));
                ASSERT_EQ(got, want) << "round " << round << " op " << op;
            }
            ASSERT_EQ(krnFileSeek(h, 0, KRN_SEEK_CUR), model.position);
        }
        krnFileClose(h);
        ASSERT_EQ(fileBytes(path), model.bytes) << "round " << round;
    }
    std::remove(path.c_str());
}

// A load reads a file in several runs at once, a channel's rows each, which
// the kernel reads ahead of on a thread of its own: every read still gives
// the file's own bytes, and a file closed with windows still being read
// ahead closes at once.
TEST(KernelFiles, RunsReadSideBySideGiveTheFilesBytesAndMayStopAnywhere) {
    const std::string path = temporaryPath("runs");
    std::mt19937 rng(21);
    Bytes file(3 * 1000000 + 12345);
    for (auto &b : file) b = static_cast<uint8_t>(rng());
    { FILE *f = std::fopen(path.c_str(), "wb"); std::fwrite(file.data(), 1, file.size(), f); std::fclose(f); }
    for (int round = 0; round < 6; ++round) {
        const FltFileHandle h = krnFileOpen(path.c_str(), KRN_O_BINARY | KRN_O_RDONLY, 0);
        ASSERT_GE(h, 0);
        const int runs = 1 + round % 4;
        std::vector<int64_t> at(static_cast<size_t>(runs));
        for (int r = 0; r < runs; ++r) at[static_cast<size_t>(r)] = static_cast<int64_t>(file.size()) * r / runs;
        const int reads = round == 5 ? 40 : 100000;  // the last round closes part of the way through
        for (int k = 0; k < reads; ++k) {
            int64_t &from = at[static_cast<size_t>(k % runs)];
            if (from >= static_cast<int64_t>(file.size())) continue;
            const auto n = static_cast<int32_t>(1 + rng() % 6000);
            ASSERT_EQ(krnFileSeek(h, static_cast<int32_t>(from), KRN_SEEK_SET), from);
            Bytes got(static_cast<size_t>(n));
            const int32_t read = krnFileRead(h, got.data(), n);
            const int64_t want = std::min<int64_t>(n, static_cast<int64_t>(file.size()) - from);
            ASSERT_EQ(read, want) << "round " << round << " read " << k;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + read, file.begin() + from)) << "round " << round << " read " << k;
            from += read;
        }
        krnFileClose(h);
    }
    std::remove(path.c_str());
}

TEST(KernelFiles, AWriteContinuingOnePendingRunOverAnotherKeepsTheNewerBytes) {
    const std::string path = temporaryPath("overlap");
    const FltFileHandle h = krnFileOpen(path.c_str(), kCreate, KRN_S_IWRITE);
    ASSERT_GE(h, 0);
    const Bytes older(10, 'o'), newer(10, 'n'), before(10, 'b'), far(10, 'f');
    auto writeAt = [&](int32_t at, const Bytes &data) {
        ASSERT_EQ(krnFileSeek(h, at, KRN_SEEK_SET), at);
        ASSERT_EQ(krnFileWrite(h, data.data(), 10), 10);
    };
    writeAt(2000, far);     // one pending run
    writeAt(1000, older);   // a second
    writeAt(990, before);   // takes the place of the first
    writeAt(1000, newer);   // continues it, over the second's bytes
    krnFileClose(h);
    const Bytes file = fileBytes(path);
    ASSERT_EQ(file.size(), 2010u);
    EXPECT_EQ(Bytes(file.begin() + 990, file.begin() + 1000), before);
    EXPECT_EQ(Bytes(file.begin() + 1000, file.begin() + 1010), newer);
    EXPECT_EQ(Bytes(file.begin() + 2000, file.end()), far);
    std::remove(path.c_str());
}

TEST(KernelFiles, OpenFlagsAndPermissionsAreTheRuntimesOnes) {
    const std::string path = temporaryPath("flags");
    std::remove(path.c_str());
    EXPECT_LT(krnFileOpen(path.c_str(), KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD), 0);  // missing
    FltFileHandle h = krnFileOpen(path.c_str(), kCreate, KRN_S_IWRITE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnFileWrite(h, "abcdef", 6), 6);
    krnFileClose(h);
    // Read-only: reads, refuses writes at once.
    h = krnFileOpen(path.c_str(), KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD);
    ASSERT_GE(h, 0);
    char buffer[8] = {};
    EXPECT_EQ(krnFileRead(h, buffer, 8), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(krnFileWrite(h, "x", 1), 0);
    krnFileClose(h);
    // Truncating create empties it.
    h = krnFileOpen(path.c_str(), kCreate, KRN_S_IWRITE);
    ASSERT_GE(h, 0);
    krnFileClose(h);
    EXPECT_TRUE(fileBytes(path).empty());
    std::remove(path.c_str());
}

TEST(KernelFiles, SeeksOutsideTheThirtyTwoBitRangeFailAndKeepThePosition) {
    const std::string path = temporaryPath("seek");
    const FltFileHandle h = krnFileOpen(path.c_str(), kCreate, KRN_S_IWRITE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnFileSeek(h, 100, KRN_SEEK_SET), 100);
    EXPECT_EQ(krnFileSeek(h, -101, KRN_SEEK_CUR), -1);
    EXPECT_EQ(krnFileSeek(h, INT32_MAX, KRN_SEEK_CUR), -1);
    EXPECT_EQ(krnFileSeek(h, 0, 2), -1);  // no other origin
    EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_CUR), 100);
    krnFileClose(h);
    std::remove(path.c_str());
    // Unknown handles are refused, not followed.
    char byte = 0;
    EXPECT_EQ(krnFileRead(-1, &byte, 1), 0);
    EXPECT_EQ(krnFileSeek(12345, 0, KRN_SEEK_SET), -1);
    krnFileClose(-5);
}

TEST(KernelMemoryAndPalettes, BehaveAsTheFilterRelies) {
    EXPECT_EQ(krnMemAlloc(-1), nullptr);
    void *empty = krnMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    krnMemFree(empty);
    FltPalette ramp = krnPaletteCreateGray(8);
    FltBitmap bitmap{};
    bitmap.palette = ramp;
    EXPECT_EQ(krnPaletteIsGray(&bitmap), 1);
    EXPECT_EQ(krnPaletteCount(ramp), 256);
    FltColorEntry entries[256];
    for (int i = 0; i < 256; ++i) entries[i] = krnPaletteEntries(ramp)[i];
    entries[200].red = 7;
    FltPalette other = krnPaletteCreate(entries, 256);
    bitmap.palette = other;
    EXPECT_EQ(krnPaletteIsGray(&bitmap), 0);
    bitmap.palette = nullptr;
    EXPECT_EQ(krnPaletteIsGray(&bitmap), 0);
    krnPaletteFree(ramp);
    krnPaletteFree(other);
}

// A file in memory opened by the name the kernel gave it, read as the
// model of its bytes reads, with seeks; for reading only, and gone once its
// name is removed.
TEST(KernelMemoryFiles, ReadAsTheirBytesOnlyWhileTheirNameStands) {
    Model model;
    std::mt19937 random(7);
    for (int i = 0; i < 300000; ++i) model.bytes.push_back(static_cast<uint8_t>(random()));
    char name[128];
    ASSERT_EQ(krnMemoryFileAdd(model.bytes.data(), static_cast<int64_t>(model.bytes.size()), name, sizeof name), 1);
    EXPECT_EQ(krnMemoryFileAdd(model.bytes.data(), 10, name, 8), 0) << "a name that does not fit is not given";
    EXPECT_LT(krnFileOpen(name, KRN_O_BINARY | KRN_O_RDWR, KRN_S_IREAD | KRN_S_IWRITE), 0);
    const FltFileHandle f = krnFileOpen(name, KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD);
    ASSERT_GE(f, 0);
    for (const int32_t at : {0, 5, 299990, 123456, 300000}) {
        ASSERT_EQ(krnFileSeek(f, at, KRN_SEEK_SET), at);
        model.position = at;
        for (const int32_t count : {1, 70000, 13}) {
            Bytes got(static_cast<size_t>(count)), want;
            const int32_t expected = model.read(count, want);
            ASSERT_EQ(krnFileRead(f, got.data(), count), expected) << "at " << at;
            got.resize(static_cast<size_t>(expected));
            EXPECT_EQ(got, want) << "at " << at;
        }
    }
    const uint8_t byte = 1;
    EXPECT_EQ(krnFileWrite(f, &byte, 1), 0);
    krnFileClose(f);
    krnMemoryFileRemove(name);
    EXPECT_LT(krnFileOpen(name, KRN_O_BINARY | KRN_O_RDONLY, KRN_S_IREAD), 0);
}

}  // namespace
