#include "kernel/read_ahead.h"

#include <new>
#include <system_error>

#include "kernel/os_file.h"
#include "kernel/threads_available.h"

namespace krn {

ReadAhead::ReadAhead(int fd, int64_t windowSize) : fd_(fd), windowSize_(windowSize) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool ReadAhead::startThread() {
    if (thread_.joinable()) return true;
    if (threadFailed_ || !kThreadsAvailable) return false;
    try {
        thread_ = std::thread([this] { readWindows(); });
    } catch (const std::system_error &) {
        threadFailed_ = true;
    }
    return !threadFailed_;
}

ReadAhead::Slot *ReadAhead::slotAt(int64_t position) {
    for (Slot &s : slots_)
        if (s.state != State::Free && s.position == position) return &s;
    return nullptr;
}

// A free slot, or else the window read longest ago that nobody took.
ReadAhead::Slot *ReadAhead::slotForRequest() {
    Slot *chosen = nullptr;
    for (Slot &s : slots_) {
        if (s.state == State::Free) return &s;
        if (s.state == State::Ready && (chosen == nullptr || s.asked < chosen->asked)) chosen = &s;
    }
    return chosen;
}

ReadAhead::Slot *ReadAhead::oldestWanted() {
    Slot *chosen = nullptr;
    for (Slot &s : slots_)
        if (s.state == State::Wanted && (chosen == nullptr || s.asked < chosen->asked)) chosen = &s;
    return chosen;
}

// One wake-up of the thread for the whole run: on a virtual machine a
// wake-up costs more than copying a window.
void ReadAhead::request(int64_t position, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!startThread()) return;
    bool asked = false;
    for (int k = 0; k < count; ++k, position += windowSize_) {
        if (slotAt(position) != nullptr) continue;
        Slot *slot = slotForRequest();
        if (slot == nullptr) break;
        slot->state = State::Wanted;
        slot->position = position;
        slot->asked = ++clock_;
        asked = true;
    }
    if (asked) changed_.notify_all();
}

bool ReadAhead::holds(int64_t position) {
    std::lock_guard<std::mutex> lock(mutex_);
    return slotAt(position) != nullptr;
}

int64_t ReadAhead::take(int64_t position, std::unique_ptr<uint8_t[]> &bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot *slot = slotAt(position);
    if (slot == nullptr) return -1;
    if (slot->state == State::Wanted) {
        slot->state = State::Free;
        return -1;
    }
    changed_.wait(lock, [slot] { return slot->state == State::Ready; });
    slot->state = State::Free;
    if (slot->length <= 0) return -1;  // the caller's own read then meets the end or the error
    slot->bytes.swap(bytes);
    return slot->length;
}

// The slot being read is the thread's alone until it is Ready: take()
// waits for that, and request() never picks a slot in that state.
void ReadAhead::readWindows() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Slot *slot = nullptr;
        changed_.wait(lock, [&] { return stopping_ || (slot = oldestWanted()) != nullptr; });
        if (stopping_) return;
        slot->state = State::Reading;
        lock.unlock();
        if (!slot->bytes) slot->bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(windowSize_)]);
        const int64_t n = slot->bytes ? osReadAt(fd_, slot->bytes.get(), windowSize_, slot->position) : -1;
        lock.lock();
        slot->length = n;
        slot->state = State::Ready;
        changed_.notify_all();
    }
}

}  // namespace krn
