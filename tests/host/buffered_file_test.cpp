// A written file told its length ahead: the file holds exactly the bytes
// written, whatever the hint said, and on Linux its space is had at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/system/buffered_file.h"

namespace {

// Announces a length to a BufferedFile between open and the first write, then checks the result
// from outside the class: by reading the file back through stdio, or by asking stat for its size
// and blocks. The process id in each scratch path keeps test processes running side by side apart.
std::string scratchFile(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/psdflt_buffered_" + name + "_" +
           std::to_string(getpid());
}

// A file that cannot be opened gives an empty vector, which fails the caller's comparison instead
// of stopping the test.
std::vector<char> bytesOf(const std::string &path) {
    std::vector<char> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
        std::fclose(f);
    }
    return bytes;
}

TEST(BufferedFileLength, HoldsWhatIsWrittenWhetherTheHintWasShortExactOrLong) {
    const std::vector<char> written(300000, 'x');
    // Against 300000 bytes written, 1000 is short, 300000 exact and 4 << 20, which is 4194304,
    // long. A file left at the long hint's length would differ from what was written.
    for (const uint64_t hint : {uint64_t{1000}, uint64_t{300000}, uint64_t{4} << 20}) {
        SCOPED_TRACE(hint);
        const std::string path = scratchFile("hint");
        { FILE *old = std::fopen(path.c_str(), "wb"); std::fputs("an older, longer file's bytes", old); std::fclose(old); }
        psdhost::BufferedFile file;
        std::string why;
        ASSERT_TRUE(file.open(path, "wb", why)) << why;
        file.expectLength(hint);
        ASSERT_TRUE(file.write(written.data(), written.size()));
        ASSERT_TRUE(file.close());
        EXPECT_EQ(bytesOf(path), written);
        std::remove(path.c_str());
    }
}

#if defined(__linux__)
// Opening with "wb" creates or empties the file, and the probe removes it again, so the test
// proper starts with a new file.
bool allocatesAhead(const std::string &path) {
    FILE *probe = std::fopen(path.c_str(), "wb");
    const bool can = probe != nullptr && fallocate(fileno(probe), FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    if (probe != nullptr) std::fclose(probe);
    std::remove(path.c_str());
    return can;
}

TEST(BufferedFileLength, ANewFilesSpaceIsHadBeforeItsBytesCome) {
    const std::string path = scratchFile("space");
    if (!allocatesAhead(path)) GTEST_SKIP() << "this file system allocates no space ahead";
    psdhost::BufferedFile file;
    std::string why;
    ASSERT_TRUE(file.open(path, "wb", why)) << why;
    file.expectLength(uint64_t{8} << 20);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // stat counts blocks in units of 512 bytes: 8 << 20 is 8388608 bytes, or 16384 blocks.
    EXPECT_GE(int64_t{st.st_blocks} * 512, int64_t{8} << 20);
    file.close();
    std::remove(path.c_str());
}
#endif

}  // namespace
