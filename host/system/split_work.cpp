#include "host/system/split_work.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "host/system/cores.h"
#include "kernel/threads_available.h"

namespace psdhost {

namespace {

// Where part i of `parts` of [0, n) begins: consecutive, together the whole.
size_t boundary(size_t n, size_t i, size_t parts) { return n / parts * i + n % parts * i / parts; }

// LittleCMS's conversion and the white's removal, measured on 4096 x 4096
// pictures: more threads than four gained nothing, and below a quarter of a
// megapixel the threads' start cost more than they saved.
constexpr unsigned kMostPictureThreads = 4;
constexpr int64_t kPixelsWorthThreads = 1 << 18;

// A drawing hands its helpers a round for every layer of every band, a few
// hundred a picture, each shorter than a sleeping thread takes to wake: a
// thread waiting for a round, or for its end, looks for this long before it
// sleeps, giving way to other threads meanwhile. Longer, it takes their
// time where processors are few and rounds far apart (a conversion's
// batches).
constexpr std::chrono::microseconds kLookingBeforeSleeping{200};

template <typename Condition> void lookAWhile(const Condition &done) {
    const auto until = std::chrono::steady_clock::now() + kLookingBeforeSleeping;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

}  // namespace

std::unique_ptr<SplitWork> helpersForPicture(int64_t pixels, unsigned mostThreads) {
    const unsigned threads = std::min(usableCores(), mostThreads == 0 ? kMostPictureThreads : mostThreads);
    if (threads < 2 || pixels < kPixelsWorthThreads) return nullptr;
    return std::make_unique<SplitWork>(threads - 1);
}

SplitWork::SplitWork(unsigned helpers) {
    for (unsigned i = 0; i < helpers && krn::kThreadsAvailable; ++i) {
        try {
            helpers_.emplace_back([this, i] { help(i + 1); });
        } catch (const std::system_error &) {
            break;
        }
    }
}

SplitWork::~SplitWork() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread &t : helpers_) t.join();
}

void SplitWork::run(size_t n, const Part &part) {
    const size_t parts = threads();
    if (parts == 1) return part(0, n);
    {
        std::lock_guard<std::mutex> lock(m_);
        part_ = &part;
        n_ = n;
        working_ = helpers_.size();
        ++round_;
    }
    started_.notify_all();
    part(0, boundary(n, 1, parts));
    lookAWhile([this] { return working_ == 0; });
    std::unique_lock<std::mutex> lock(m_);
    finished_.wait(lock, [this] { return working_ == 0; });
}

// Helper `index` (1 and up) takes part `index` of every round. A round
// starts only once the constructor is done, so helpers_ no longer changes
// when its size is read here.
void SplitWork::help(size_t index) {
    unsigned long long done = 0;
    for (;;) {
        lookAWhile([&] { return stopping_ || round_ != done; });
        std::unique_lock<std::mutex> lock(m_);
        started_.wait(lock, [&] { return stopping_ || round_ != done; });
        if (stopping_) return;
        done = round_;
        const Part &part = *part_;
        const size_t n = n_, parts = helpers_.size() + 1;
        lock.unlock();
        part(boundary(n, index, parts), boundary(n, index + 1, parts));
        lock.lock();
        if (--working_ == 0) finished_.notify_all();
    }
}

}  // namespace psdhost
