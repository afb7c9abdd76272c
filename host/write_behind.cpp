/*
 * Two blocks take turns: write() copies into one while the thread writes the other to the file,
 * and a nonzero pending_ marks that other block as handed over. The mutex guards pending_,
 * stopping_ and the swap of filling_, but filled_ is the caller's alone, so write() and finish()
 * must not run at the same time. Without a thread, handOver() writes each block itself.
 */
#include "host/write_behind.h"

#include <cstring>
#include <system_error>

namespace psdtool {

WriteBehind::WriteBehind(FILE *file) : file_(file) {
    blocks_[0].reset(new char[kBlockSize]);
    blocks_[1].reset(new char[kBlockSize]);
    try {
        thread_ = std::thread([this] { writeBlocks(); });
        threaded_ = true;
    } catch (const std::system_error &) {
        threaded_ = false;  // no thread to be had: every block is written in place
    }
}

WriteBehind::~WriteBehind() { finish(); }

bool WriteBehind::writeNow(const char *bytes, size_t count) {
    return count == 0 || std::fwrite(bytes, 1, count, file_) == count;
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
    // A block may fail on the thread after this returns, so the false can come from a later
    // write() or only from finish().
    return !failed_;
}

// The full block goes to the thread once it has written the one before;
// write() then fills the other.
void WriteBehind::handOver() {
    if (!threaded_) {
        if (!writeNow(blocks_[filling_].get(), filled_)) failed_ = true;
        filled_ = 0;
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == 0; });
    pending_ = filled_;
    filling_ = 1 - filling_;
    filled_ = 0;
    changed_.notify_all();
}

void WriteBehind::writeBlocks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ != 0 || stopping_; });
        // Leaves only with nothing pending, so a last block handed over just before stopping_ is
        // set still gets written.
        if (pending_ == 0) return;
        // filling_ holds still while pending_ is nonzero, since handOver() waits for zero before
        // it swaps, so the block stays the thread's after the unlock.
        const char *block = blocks_[1 - filling_].get();
        const size_t count = pending_;
        lock.unlock();
        const bool ok = writeNow(block, count);
        lock.lock();
        if (!ok) failed_ = true;
        pending_ = 0;
        changed_.notify_all();
    }
}

bool WriteBehind::finish() {
    if (filled_ > 0) handOver();
    if (threaded_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
        threaded_ = false;
    }
    return !failed_;
}

}  // namespace psdtool
