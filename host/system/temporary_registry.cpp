#include "host/system/temporary_registry.h"

#include <atomic>
#include <cstring>

#include "host/system/system_calls.h"

namespace psdhost {

namespace {

// A slot is claimed (Writing), filled, then published (Held); a signal
// handler reads only Held slots, whose path is complete.
enum SlotState : int { Free, Writing, Held };

constexpr int kSlots = 1024;
constexpr size_t kLongestPath = 4096;

// The states apart from the paths: looking for a free slot touches a page
// or so of states, and only the paths written take memory.
std::atomic<int> states[kSlots];
char paths[kSlots][kLongestPath];

}  // namespace

int rememberTemporary(const std::string &path) {
    if (path.size() >= kLongestPath) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (!states[i].compare_exchange_strong(expected, Writing)) continue;
        std::memcpy(paths[i], path.c_str(), path.size() + 1);
        states[i].store(Held);
        return i;
    }
    return -1;
}

// Only the slot's owner frees it, so no other call ever reads a path that
// is being written.
void forgetTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) states[slot].store(Free);
}

void removeRememberedTemporaries() {
    for (int i = 0; i < kSlots; ++i)
        if (states[i].load() == Held) sys::removeFile(paths[i]);
}

}  // namespace psdhost
