#include "host/system/write_behind.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "kernel/threads_available.h"

namespace psdhost {

WriteBehind::WriteBehind(FILE *file) : file_(file) {
    for (auto &block : blocks_) block.reset(new char[kBlockSize]);
}

// At the first full block: a file that never fills one (a thumbnail, a
// bitmap's PNG) is written without a thread, whose start and end cost more
// than its writing.
bool WriteBehind::startThread() {
    if (threaded_) return true;
    if (noThread_ || !krn::kThreadsAvailable) return false;
    try {
        thread_ = std::thread([this] { writeBlocks(); });
        threaded_ = true;
    } catch (const std::system_error &) {
        noThread_ = true;  // none to be had: every block is written in place
    }
    return threaded_;
}

WriteBehind::~WriteBehind() { finish(); }

// Once a block has failed, the file cannot be whole: later blocks are not
// written after the gap.
bool WriteBehind::writeNow(const char *bytes, size_t count) {
    if (failed_) return false;
    if (count == 0 || std::fwrite(bytes, 1, count, file_) == count) return true;
    int expected = 0;
    error_.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
    return false;
}

bool WriteBehind::write(const void *bytes, size_t count) {
    const char *from = static_cast<const char *>(bytes);
    while (count > 0) {
        const size_t room = kBlockSize - filled_;
        const size_t take = count < room ? count : room;
        std::memcpy(blocks_[filling_].get() + filled_, from, take);
        filled_ += take;
        from += take;
        count -= take;
        if (filled_ == kBlockSize) handOver();
    }
    return !failed_;
}

// The filled block joins the queue; write() goes on in the next free one,
// waiting only when every other block is still queued.
void WriteBehind::handOver() {
    if (!startThread()) {
        writeInPlace();
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sizes_[filling_] = filled_;
    ++queued_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return queued_ < kBlocks; });
    filling_ = (next_ + queued_) % kBlocks;
    filled_ = 0;
}

void WriteBehind::writeBlocks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return queued_ > 0 || stopping_; });
        if (queued_ == 0) return;
        const int block = next_;
        lock.unlock();
        const bool ok = writeNow(blocks_[block].get(), sizes_[block]);
        lock.lock();
        if (!ok) failed_ = true;
        next_ = (next_ + 1) % kBlocks;
        --queued_;
        changed_.notify_all();
    }
}

void WriteBehind::writeInPlace() {
    if (!writeNow(blocks_[filling_].get(), filled_)) failed_ = true;
    filled_ = 0;
}

bool WriteBehind::finish() {
    if (filled_ > 0) {
        if (threaded_)
            handOver();
        else
            writeInPlace();
    }
    if (threaded_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
        threaded_ = false;
    }
    noThread_ = true;  // what may still come is written in place
    return !failed_;
}

}  // namespace psdhost
