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

// The states apart from the paths: looking for a free slot touches a page
// or so of states, and only the paths written take memory.
std::atomic<int> states[kSlots];
char paths[kSlots][kLongestPath];

}  // namespace

bool rememberTemporary(const std::string &path) {
    if (path.size() >= kLongestPath) return false;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (!states[i].compare_exchange_strong(expected, Writing)) continue;
        std::memcpy(paths[i], path.c_str(), path.size() + 1);
        states[i].store(Held);
        return true;
    }
    return false;
}

void forgetTemporary(const std::string &path) {
    for (int i = 0; i < kSlots; ++i) {
        if (states[i].load() != Held || std::strcmp(paths[i], path.c_str()) != 0) continue;
        int expected = Held;
        if (states[i].compare_exchange_strong(expected, Writing)) states[i].store(Free);
        return;
    }
}

void removeRememberedTemporaries() {
    for (int i = 0; i < kSlots; ++i)
        if (states[i].load() == Held) unlink(paths[i]);
}

}  // namespace psdhost
