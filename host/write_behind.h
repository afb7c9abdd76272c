// Sequential writes handed to a thread of their own in large blocks, so that
// the system's copying of one block into the file overlaps the making of the
// next: for a fast producer (a row decoder) writing is about a third of the
// whole time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace psdtool {

class WriteBehind {
public:
    // Writes go to file, which the caller keeps open until finish() and
    // which should be unbuffered: every block is one fwrite.
    explicit WriteBehind(FILE *file);
    ~WriteBehind();
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // False once any write has failed.
    bool write(const void *bytes, size_t count);
    // Writes what is left and waits for the thread; false when any write
    // failed. Called again, it only repeats the outcome.
    bool finish();

private:
    // Measured on the 4096 x 4096 photograph to PPM: 256 KiB blocks beat
    // 64 KiB (more hand-overs) and 1 MiB (the block no longer in cache).
    static constexpr size_t kBlockSize = 256 * 1024;
    void handOver();
    void writeBlocks();
    bool writeNow(const char *bytes, size_t count);

    FILE *file_;
    std::unique_ptr<char[]> blocks_[2];
    int filling_ = 0;      // the block write() copies into
    size_t filled_ = 0;    // its bytes so far
    size_t pending_ = 0;   // bytes of the other block still to be written
    bool stopping_ = false;
    std::atomic<bool> failed_{false};
    bool threaded_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace psdtool
