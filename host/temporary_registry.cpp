#include "host/temporary_registry.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#define unlink _unlink
#else
#include <unistd.h>
#endif

namespace psdhost {

namespace {

// A slot is claimed (Writing), filled, then published (Held); a signal
// handler reads only Held slots, whose path is complete.
enum SlotState : int { Free, Writing, Held };

constexpr int kSlots = 1024;
constexpr size_t kLongestPath = 4096;

struct Slot {
    std::atomic<int> state{Free};
    char path[kLongestPath];
};

Slot slots[kSlots];

}  // namespace

bool rememberTemporary(const std::string &path) {
    if (path.size() >= kLongestPath) return false;
    for (Slot &slot : slots) {
        int expected = Free;
        if (!slot.state.compare_exchange_strong(expected, Writing)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(Held);
        return true;
    }
    return false;
}

void forgetTemporary(const std::string &path) {
    for (Slot &slot : slots) {
        if (slot.state.load() != Held || std::strcmp(slot.path, path.c_str()) != 0) continue;
        int expected = Held;
        if (slot.state.compare_exchange_strong(expected, Writing)) slot.state.store(Free);
        return;
    }
}

void removeRememberedTemporaries() {
    for (Slot &slot : slots)
        if (slot.state.load() == Held) unlink(slot.path);
}

}  // namespace psdhost
