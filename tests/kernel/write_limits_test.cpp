// Writes that cannot reach the disk, through the real kernel library: a
// file-size limit in a child process makes the system refuse bytes past it,
// as a full disk or a quota would. Whatever the kernel reports written must
// be in the file after close, and fltSave may report success only for a
// document that the file holds whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filter/flt.h"
#include "filter/krn.h"
#include "tests/support/file_bytes.h"
#include "tests/support/output_targets.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kCreate = KRN_O_BINARY | KRN_O_TRUNC | KRN_O_CREAT | KRN_O_RDWR;

std::string temporaryPath(const std::string &name) {
    return "/tmp/psdflt-limits-" + std::to_string(getpid()) + "-" + name;
}

using tk::fileBytes;

enum class OnFileSizeSignal { Ignore, Default };

// Runs work in a child whose files cannot grow past limit bytes; returns
// what the child's work returned, or INT64_MIN when the child died. With
// SIGXFSZ ignored a write past the limit fails with EFBIG; at its default,
// as every program starts, it kills the child.
int64_t underFileSizeLimit(rlim_t limit, const std::function<int64_t()> &work,
                           OnFileSizeSignal signalAction = OnFileSizeSignal::Ignore) {
    int fds[2];
    if (pipe(fds) != 0) return INT64_MIN;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        signal(SIGXFSZ, signalAction == OnFileSizeSignal::Ignore ? SIG_IGN : SIG_DFL);
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        const int64_t result = work();
        const bool sent = write(fds[1], &result, sizeof result) == sizeof result;
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    int64_t result = INT64_MIN;
    if (read(fds[0], &result, sizeof result) != sizeof result) result = INT64_MIN;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

Bytes patternOf(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 131 + i / 251);
    return out;
}

// Writes the pattern in pieces until a write comes up short; returns the
// bytes the kernel reported written.
int64_t writeInPieces(const std::string &path, const Bytes &data, size_t piece) {
    const FltFileHandle h = krnFileOpen(path.c_str(), kCreate, KRN_S_IWRITE);
    if (h < 0) return -1;
    int64_t reported = 0;
    for (size_t at = 0; at < data.size(); at += piece) {
        const auto n = static_cast<int32_t>(std::min(piece, data.size() - at));
        const int32_t written = krnFileWrite(h, data.data() + at, n);
        reported += written;
        if (written != n) break;
    }
    krnFileClose(h);
    return reported;
}

struct PieceCase {
    const char *name;
    size_t total;
    size_t piece;
    rlim_t limit;
};

void PrintTo(const PieceCase &c, std::ostream *os) {
    *os << c.name;
}

class KernelUnderLimit : public ::testing::TestWithParam<PieceCase> {};

TEST_P(KernelUnderLimit, TheFileHoldsExactlyWhatWasReportedWritten) {
    const PieceCase &c = GetParam();
    const std::string path = temporaryPath(c.name);
    const Bytes data = patternOf(c.total);
    const int64_t reported = underFileSizeLimit(c.limit, [&] { return writeInPieces(path, data, c.piece); });
    ASSERT_GE(reported, 0);
    const Bytes file = fileBytes(path);
    EXPECT_EQ(file, Bytes(data.begin(), data.begin() + reported));
    // Every whole piece that fits below the limit is taken.
    const size_t fits = std::min<size_t>(c.total, c.limit / c.piece * c.piece);
    EXPECT_GE(static_cast<size_t>(reported), fits);
    if (c.total <= c.limit) {
        EXPECT_EQ(static_cast<size_t>(reported), c.total);
    }
    std::remove(path.c_str());
}

// Pieces smaller than a pending run, larger than one, and larger than the
// space reserved ahead; limits below, at and just short of the document's
// end, so that its last bytes are the ones refused.
INSTANTIATE_TEST_SUITE_P(
    Writes, KernelUnderLimit,
    ::testing::Values(PieceCase{"small-pieces", 300000, 1000, 20 * 1024},
                      PieceCase{"nothing-fits", 5000, 1000, 0},
                      PieceCase{"page-pieces-past-a-run", 900000, 4096, 300 * 1024},
                      PieceCase{"large-pieces", 4000000, 300000, 3 * 1024 * 1024 + 7},
                      PieceCase{"ends-at-the-limit", 200000, 1000, 200000},
                      PieceCase{"last-byte-refused", 200001, 1000, 200000},
                      PieceCase{"last-byte-past-a-megabyte", 2 * 1024 * 1024 + 1, 4096, 2 * 1024 * 1024}),
    [](const ::testing::TestParamInfo<PieceCase> &param) {
        std::string name = param.param.name;
        for (char &ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// A small RGB host: an image that cannot be packed much, saved and loaded
// through the callbacks.
struct RgbHost {
    int32_t width = 300;
    int32_t height = 200;
    FltBitmap prepared{};
    Bytes row;
    FltColorTable table{};

    uint8_t pixel(int32_t x, int32_t y, int32_t c) const {
        return static_cast<uint8_t>((x * 7 + y * 13 + c * 101) ^ (x * y));
    }
};

int32_t FLT_CALL beginRgb(FltBitmap *source, FltBitmap **prepared, int32_t, int32_t *, uint8_t **rowBuffer, int32_t,
                          int32_t, int32_t, FltColorTable **colorTable) {
    auto &host = *static_cast<RgbHost *>(source->hostData);
    host.prepared = *source;
    host.row.assign(static_cast<size_t>(host.prepared.bytesPerLine), 0);
    *prepared = &host.prepared;
    *rowBuffer = host.row.data();
    *colorTable = &host.table;
    return 1;
}

int32_t FLT_CALL fetchRgb(FltBitmap *source, FltBitmap *, uint8_t *rowBuffer, int32_t rowIndex, int32_t, int32_t,
                          int32_t, int32_t, FltColorTable *) {
    const auto &host = *static_cast<RgbHost *>(source->hostData);
    for (int32_t x = 0; x < host.width; ++x)
        for (int32_t c = 0; c < 3; ++c) rowBuffer[3 * x + c] = host.pixel(x, rowIndex, c);
    return 1;
}

int32_t FLT_CALL endRgb(FltBitmap *, FltBitmap **, int32_t *, uint8_t **, FltColorTable **) {
    return 1;
}

int32_t saveRgb(RgbHost &host, const std::string &path) {
    FltBitmap source{};
    source.hostData = &host;
    source.width = host.width;
    source.height = host.height;
    source.bitsPerPixel = 24;
    source.bytesPerLine = (host.width * 3 + 3) / 4 * 4;
    FltSaveParams p{};
    p.fileName = path.c_str();
    p.bitmap = &source;
    p.bitsPerPixel = 24;
    p.beginCallback = beginRgb;
    p.rowCallback = fetchRgb;
    p.endCallback = endRgb;
    return fltSave(&p);
}

struct RowCheck {
    const RgbHost *host;
    int32_t rows = 0;
    int32_t wrongRows = 0;
};

int32_t FLT_CALL checkRgbRow(int32_t, FltBitmap *bitmap, uint8_t *row, int32_t, int32_t rowIndex, int32_t, int32_t) {
    auto &check = *static_cast<RowCheck *>(bitmap->hostData);
    ++check.rows;
    for (int32_t x = 0; x < check.host->width; ++x)
        for (int32_t c = 0; c < 3; ++c)
            if (row[3 * x + c] != check.host->pixel(x, rowIndex, c)) {
                ++check.wrongRows;
                return 1;
            }
    return 1;
}

// True when the file is the host's image, every row of it.
bool loadsWhole(const RgbHost &host, const std::string &path) {
    RowCheck check{&host};
    FltBitmap target{};
    target.hostData = &check;
    target.bitsPerPixel = 24;
    target.height = host.height;
    target.bytesPerLine = (host.width * 3 + 3) / 4 * 4;
    FltLoadParams p{};
    p.fileName = path.c_str();
    p.bitmap = &target;
    p.rowCallback = checkRgbRow;
    const int32_t status = fltLoad(&p);
    return status == FLT_SUCCESS && check.rows == host.height && check.wrongRows == 0;
}

TEST(SaveUnderLimit, SucceedsExactlyWhenTheWholeDocumentFits) {
    RgbHost host;
    const std::string path = temporaryPath("save.psd");
    ASSERT_EQ(saveRgb(host, path), FLT_SUCCESS);
    const auto size = static_cast<rlim_t>(fileBytes(path).size());
    ASSERT_GT(size, 100000u);  // larger than 20 KiB, smaller than one pending run
    for (const rlim_t limit : {rlim_t{0}, rlim_t{30}, rlim_t{20 * 1024}, size / 2, size - 1, size, size + 1}) {
        std::remove(path.c_str());
        const int64_t status = underFileSizeLimit(limit, [&] { return int64_t{saveRgb(host, path)}; });
        SCOPED_TRACE("limit " + std::to_string(limit));
        if (limit >= size) {
            EXPECT_EQ(status, FLT_SUCCESS);
            EXPECT_TRUE(loadsWhole(host, path));
        } else {
            EXPECT_TRUE(status == FLT_ERR_WRITE || status == FLT_ERR_SEEK) << status;
            EXPECT_FALSE(loadsWhole(host, path));
        }
    }
    std::remove(path.c_str());
}

TEST(SaveUnderLimit, ADocumentThatFitsIsSavedWithTheSignalAtItsDefault) {
    // Disk space reserved ahead must stop at the limit: a reservation past
    // it would kill a program whose document fits.
    RgbHost small;
    small.width = small.height = 60;  // about 11 KB
    RgbHost medium;                   // about 180 KB, more than one pending run's reservation step would allow
    for (const RgbHost *host : {&small, &medium}) {
        const std::string path = temporaryPath("default-signal.psd");
        std::remove(path.c_str());
        for (const rlim_t limit : {rlim_t{200 * 1024}, rlim_t{1024 * 1024}}) {
            SCOPED_TRACE(std::to_string(host->width) + " wide, limit " + std::to_string(limit));
            RgbHost copy = *host;
            const int64_t status = underFileSizeLimit(limit, [&] { return int64_t{saveRgb(copy, path)}; },
                                                      OnFileSizeSignal::Default);
            EXPECT_EQ(status, FLT_SUCCESS);
            EXPECT_TRUE(loadsWhole(*host, path));
        }
        std::remove(path.c_str());
    }
}

TEST(SaveToDevices, TheNullDeviceTakesAWholeSave) {
    RgbHost host;
    EXPECT_EQ(saveRgb(host, "/dev/null"), FLT_SUCCESS);
}

// What a reader of a FIFO receives while writer works on it by name.
// Both ends are open before the writer's: the reader cannot meet the end of
// the stream before the writer's bytes, and meets it once they are over,
// however they ended. The reader copies the stream into a file.
Bytes receivedThroughFifo(const std::string &name, const std::function<void(const std::string &)> &writer) {
    const std::string fifo = temporaryPath(name + ".fifo"), copy = temporaryPath(name + ".received");
    std::remove(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) return {};
    const int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int heldWriteEnd = open(fifo.c_str(), O_WRONLY);
    fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
    const pid_t reader = fork();
    if (reader == 0) {
        close(heldWriteEnd);
        FILE *in = fdopen(readEnd, "rb");
        FILE *out = std::fopen(copy.c_str(), "wb");
        for (int ch; in != nullptr && out != nullptr && (ch = std::fgetc(in)) != EOF;) std::fputc(ch, out);
        _exit(out != nullptr && std::fclose(out) == 0 ? 0 : 1);
    }
    close(readEnd);
    writer(fifo);
    close(heldWriteEnd);
    waitpid(reader, nullptr, 0);
    Bytes received = fileBytes(copy);
    std::remove(copy.c_str());
    std::remove(fifo.c_str());
    return received;
}

TEST(SaveToDevices, APipeTakesEveryByteWrittenAndReportsNoMore) {
    const Bytes data = patternOf(700000);
    int64_t reported = -1;
    const Bytes received = receivedThroughFifo("pieces", [&](const std::string &fifo) {
        reported = writeInPieces(fifo, data, 3000);
    });
    EXPECT_EQ(reported, static_cast<int64_t>(data.size()));
    EXPECT_EQ(received, data);
}

TEST(SaveToDevices, APipeRefusesASeekAwayFromWhereItStands) {
    const Bytes received = receivedThroughFifo("seek", [](const std::string &fifo) {
        const FltFileHandle h = krnFileOpen(fifo.c_str(), kCreate, KRN_S_IWRITE);
        ASSERT_GE(h, 0);
        EXPECT_EQ(krnFileWrite(h, "AB", 2), 2);
        EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_SET), -1);  // a regular file would take "C" over "A"
        EXPECT_EQ(krnFileSeek(h, 2, KRN_SEEK_SET), 2);   // where it stands
        EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_CUR), 2);
        EXPECT_EQ(krnFileWrite(h, "C", 1), 1);
        krnFileClose(h);
    });
    EXPECT_EQ(std::string(received.begin(), received.end()), "ABC");
}

// A save into a stream cannot go back to its row-length table: it fails
// with a seek error rather than report a document whose rows are out of
// place. Everywhere else the save lands whole, or fails where the bytes
// cannot land, and no target changes its nature.
class SaveTargets : public ::testing::TestWithParam<tk::OutputKind> {};

TEST_P(SaveTargets, HoldTheWholeDocumentOrTheSaveFails) {
    RgbHost host;
    const std::string folder = temporaryPath(std::string("targets-") + tk::outputKindName(GetParam()));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string reference = folder + "/reference.psd";
    ASSERT_EQ(saveRgb(host, reference), FLT_SUCCESS);
    const Bytes whole = fileBytes(reference);
    std::remove(reference.c_str());
    {
        tk::OutputTarget target(GetParam(), folder, "out.psd");
        if (!target.made()) GTEST_SKIP() << "cannot make this kind of node here";
        const int32_t status = saveRgb(host, target.path());
        const Bytes landed = target.landed();
        if (GetParam() == tk::OutputKind::Fifo && status != FLT_SUCCESS) {
            EXPECT_EQ(status, FLT_ERR_SEEK);
        } else {
            EXPECT_EQ(status == FLT_SUCCESS, target.takesBytes()) << status;
        }
        if (status == FLT_SUCCESS && target.keepsBytes()) {
            EXPECT_TRUE(landed == whole);
        }
        EXPECT_EQ(target.change(), "");
    }
    rmdir(folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveTargets, ::testing::ValuesIn(tk::everyOutputKind()),
                         [](const ::testing::TestParamInfo<tk::OutputKind> &i) { return tk::outputKindName(i.param); });

TEST(SaveUnderLimit, ALargeDocumentFailsTooAndStillLoadsWhenUnlimited) {
    RgbHost host;
    host.width = 1500;
    host.height = 700;  // about 3 MB packed: several pending runs and reservations
    const std::string path = temporaryPath("large.psd");
    ASSERT_EQ(saveRgb(host, path), FLT_SUCCESS);
    EXPECT_TRUE(loadsWhole(host, path));
    const auto size = static_cast<rlim_t>(fileBytes(path).size());
    const int64_t status = underFileSizeLimit(size - 1, [&] { return int64_t{saveRgb(host, path)}; });
    EXPECT_EQ(status, FLT_ERR_WRITE);
    EXPECT_FALSE(loadsWhole(host, path));
    std::remove(path.c_str());
}

}  // namespace
