#include "host/system/exclusive_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "host/system/system_calls.h"
#include "host/system/temporary_registry.h"

namespace psdhost {

namespace {

// splitmix64: spreads a seed that may be predictable in part over every bit.
uint64_t mixed(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// 64 bits from the system's source of randomness; where it has none, the
// clock and a count, which still differ from one name to the next.
std::string randomPart() {
    static std::atomic<uint64_t> count{0};
    uint64_t bits = 0;
    try {
        std::random_device device;
        bits = (uint64_t{device()} << 32) ^ device();
    } catch (...) {
        bits = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    }
    bits = mixed(bits ^ mixed(count++));
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}


}  // namespace

bool ExclusiveFile::make(const std::string &stem, const char *extension, Access access, int &error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = stem + randomPart() + extension;
        // Remembered before it exists, so that no signal can leave it behind.
        const int slot = rememberTemporary(name);
        const int fd = sys::createExclusively(name, access == Access::Private);
        if (fd != -1) {
            name_ = name;
            descriptor_ = fd;
            slot_ = slot;
            reach_ = sys::reachOf(name, fd);
            return true;
        }
        error = errno;
        forgetTemporary(slot);
        if (error != EEXIST) return false;
    }
    return false;
}

ExclusiveFile::~ExclusiveFile() {
    if (made()) std::remove(name_.c_str());
    release();
}

bool ExclusiveFile::stillAtName() const { return made() && sys::stillAtName(name_, descriptor_); }

void ExclusiveFile::release() {
    if (descriptor_ >= 0) sys::closeDescriptor(descriptor_);
    descriptor_ = -1;
    forgetTemporary(slot_);
    slot_ = -1;
    name_.clear();
    reach_.clear();
}

}  // namespace psdhost
