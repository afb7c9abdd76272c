// One piece of work split among a few threads kept for the purpose, the
// calling thread taking a part too: rows' colours through LittleCMS, which
// by itself runs on one processor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace psdhost {

class SplitWork {
public:
    using Part = std::function<void(size_t begin, size_t end)>;

    // helpers threads beside the caller's; fewer where no more can start.
    explicit SplitWork(unsigned helpers);
    ~SplitWork();
    SplitWork(const SplitWork &) = delete;
    SplitWork &operator=(const SplitWork &) = delete;

    unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }
    // Calls part over [0, n) in threads() consecutive ranges, the first on
    // this thread, and returns when every one is done. part must not throw.
    void run(size_t n, const Part &part);

private:
    void help(size_t index);

    std::mutex m_;
    std::condition_variable started_, finished_;
    const Part *part_ = nullptr;
    size_t n_ = 0;
    // Written under m_; read without it too, by threads that spin a moment
    // before they sleep.
    std::atomic<unsigned long long> round_{0};  // the run the helpers are to take a part of
    std::atomic<size_t> working_{0};            // helpers not yet done with this round
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> helpers_;
};

// Helpers for work on every pixel of a picture of this many: up to three
// beside the caller (or mostThreads - 1), as the process's processors
// allow, and none for a picture too small to repay starting them (null
// then).
std::unique_ptr<SplitWork> helpersForPicture(int64_t pixels, unsigned mostThreads = 0);

}  // namespace psdhost
