#include "recycled_memory.h"

#include <pthread.h>
#include <sys/mman.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace recycled {
namespace {

// Smaller images are left to the C library's allocator, which serves them
// from memory it keeps; larger ones it is apt to map afresh each time.
constexpr size_t kLarge = size_t{2} << 20;
// What may wait at once: enough for a handful of threads reading side by
// side, twice over (a batch's arrays are often freed only once the next
// batch has been read), and a bound on what a burst of reads leaves behind.
constexpr size_t kMostBuffers = 8;
constexpr size_t kMostBytes = size_t{1} << 30;

size_t roundedToLarge(size_t bytes) { return (bytes + kLarge - 1) / kLarge * kLarge; }

// A kept buffer serves a read that needs no more than it holds, and not so
// much less that a small image would pin a large buffer.
bool serves(size_t capacity, size_t needed) { return capacity >= needed && capacity - needed <= needed / 4 + kLarge; }

// A freed buffer waits this long for a read to reuse it before it goes back
// to the system, so that a burst of reads maps memory once and an idle
// program holds none.
constexpr auto kIdle = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

void unmap(const Buffer &b) { munmap(b.data, b.capacity); }

class Pool;
Pool &pool();

class Pool {
public:
    Pool() {
        pthread_atfork([] { pool().mutex_.lock(); }, [] { pool().mutex_.unlock(); }, [] { pool().forgetInChild(); });
    }

    Buffer take(size_t capacity) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (serves(it->buffer.capacity, capacity) && (best == kept_.end() || it->buffer.capacity < best->buffer.capacity))
                best = it;
        if (best == kept_.end()) return {};
        const Buffer found = best->buffer;
        kept_.erase(best);
        bytes_ -= found.capacity;
        return found;
    }

    void keep(Buffer buffer) {
        std::vector<Buffer> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!startReaper()) {
                dropped.push_back(buffer);
            } else {
                kept_.push_back({buffer, Clock::now()});
                bytes_ += buffer.capacity;
                while (kept_.size() > kMostBuffers || bytes_ > kMostBytes) dropped.push_back(popOldest());
            }
        }
        for (const Buffer &b : dropped) unmap(b);
    }

    Kept kept() {
        std::lock_guard<std::mutex> lock(mutex_);
        return {kept_.size(), bytes_};
    }

private:
    struct Waiting {
        Buffer buffer;
        Clock::time_point since;
    };

    Buffer popOldest() {
        const Buffer oldest = kept_.front().buffer;
        bytes_ -= oldest.capacity;
        kept_.pop_front();
        return oldest;
    }

    // Called with the lock held; false if no thread could be started, in
    // which case nothing may be kept.
    bool startReaper() {
        if (reaping_) return true;
        try {
            std::thread([this] { reap(); }).detach();
        } catch (...) {
            return false;
        }
        reaping_ = true;
        return true;
    }

    // Unmaps each buffer once it has waited kIdle, and ends when none is left.
    void reap() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!kept_.empty()) {
            const Clock::time_point due = kept_.front().since + kIdle;
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            const Buffer expired = popOldest();
            lock.unlock();
            unmap(expired);
            lock.lock();
        }
        reaping_ = false;
    }

    // A forked child has no reaper; its copies of the buffers are let go.
    void forgetInChild() {
        for (const Waiting &w : kept_) unmap(w.buffer);
        kept_.clear();
        bytes_ = 0;
        reaping_ = false;
        mutex_.unlock();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Waiting> kept_;  // oldest first
    size_t bytes_ = 0;
    bool reaping_ = false;
};

// Never destroyed: an array may be freed while the program ends.
Pool &pool() {
    static Pool *const shared = new Pool;
    return *shared;
}

// Mapped on a boundary of kLarge, so that the system can back it with
// whole large pages.
Buffer mapped(size_t capacity) {
    if (capacity > SIZE_MAX - kLarge) return {};
    const size_t spanned = capacity + kLarge;
    void *p = mmap(nullptr, spanned, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {};
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kLarge - 1) / kLarge * kLarge;
    if (aligned > start) munmap(p, aligned - start);
    const uintptr_t end = start + spanned;
    if (end > aligned + capacity) munmap(reinterpret_cast<void *>(aligned + capacity), end - (aligned + capacity));
    return {reinterpret_cast<uint8_t *>(aligned), capacity};
}

}  // namespace

Buffer take(size_t bytes) {
    if (bytes < kLarge) return {static_cast<uint8_t *>(std::malloc(bytes == 0 ? 1 : bytes)), bytes};
    if (bytes > SIZE_MAX - kLarge) return {};
    const size_t capacity = roundedToLarge(bytes);
    const Buffer reused = pool().take(capacity);
    return reused.data != nullptr ? reused : mapped(capacity);
}

void giveBack(Buffer buffer) {
    if (buffer.data == nullptr) return;
    if (buffer.capacity < kLarge) {
        std::free(buffer.data);
        return;
    }
    if (buffer.capacity > kMostBytes) {
        unmap(buffer);
        return;
    }
    pool().keep(buffer);
}

Kept kept() { return pool().kept(); }

}  // namespace recycled
