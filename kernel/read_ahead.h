// Reading ahead of a file read window after window: while the caller works
// on one window's bytes, a thread of the file's own copies the next ones out
// of the system's cache, so that the caller's thread spends its time on its
// own work. A load decodes several streams of one file at once (a channel's
// packed rows each), so a few windows may be asked for at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace krn {

class ReadAhead {
public:
    // Reads windows of windowSize bytes from fd, which stays open until
    // this object is gone. No thread runs until the first request.
    ReadAhead(int fd, int64_t windowSize);
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // Asks for count windows from position on to be read, those not asked
    // for already, as far as slots are free. Nothing happens when no thread
    // can be had.
    void request(int64_t position, int count);
    // Whether the window at position was asked for and not yet taken.
    bool holds(int64_t position);
    // The window at position, if one was asked for and its reading has
    // begun: waits for it and trades its bytes for `bytes` (a buffer of
    // windowSize, or null), returning how many were read. Otherwise -1, and
    // a request not yet begun is dropped: the caller reads the window itself,
    // sooner than the thread would.
    int64_t take(int64_t position, std::unique_ptr<uint8_t[]> &bytes);

private:
    enum class State { Free, Wanted, Reading, Ready };
    struct Slot {
        State state = State::Free;
        int64_t position = 0;
        int64_t length = 0;
        uint64_t asked = 0;  // when it was asked for, to read the oldest first
        std::unique_ptr<uint8_t[]> bytes;
    };
    static constexpr int kSlots = 16;

    bool startThread();
    Slot *slotAt(int64_t position);
    Slot *slotForRequest();
    Slot *oldestWanted();
    void readWindows();

    const int fd_;
    const int64_t windowSize_;
    Slot slots_[kSlots];
    uint64_t clock_ = 0;
    bool stopping_ = false;
    bool threadFailed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace krn
