// Sequential writes handed to a thread of their own in blocks, so that the
// system's copying of the blocks into the file overlaps the making of the
// next ones: for a fast producer (a row decoder) writing is about a third
// of the whole time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace psdhost {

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
    // The system's error number of the first write that failed; 0 for none.
    int error() const { return error_; }

private:
    // Measured on the 4096 x 4096 photograph to PPM: 256 KiB blocks beat
    // 64 KiB (more hand-overs) and 1 MiB (a block no longer in cache); a
    // few of them in turn absorb the moments the thread waits to be run.
    static constexpr size_t kBlockSize = 256 * 1024;
    static constexpr int kBlocks = 4;

    bool startThread();
    void handOver();
    void writeInPlace();
    void writeBlocks();
    bool writeNow(const char *bytes, size_t count);

    FILE *file_;
    std::unique_ptr<char[]> blocks_[kBlocks];
    size_t sizes_[kBlocks] = {};
    // Blocks queued[...] follow one another in the ring from next_; the
    // one write() fills is the one after them.
    int next_ = 0;
    int queued_ = 0;
    int filling_ = 0;
    size_t filled_ = 0;  // bytes in the block being filled
    bool stopping_ = false;
    bool threaded_ = false;
    bool noThread_ = false;  // none could be started
    std::atomic<bool> failed_{false};
    std::atomic<int> error_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace psdhost
