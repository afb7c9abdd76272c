#include "host/system/exclusive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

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

#if defined(_WIN32)
// Windows keeps no handle open: a file open without sharing its deletion
// could not be renamed into place. Links there need privileges to make.
int createExclusively(const std::string &name, ExclusiveFile::Access) {
    const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) _close(fd);
    return fd < 0 ? -1 : -2;  // -2: made, no descriptor kept
}
std::string reachOf(const std::string &name, int) { return name; }
#else
int createExclusively(const std::string &name, ExclusiveFile::Access access) {
    const mode_t mode = access == ExclusiveFile::Access::Private ? 0600 : 0666;  // the umask applies to 0666
    return open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, mode);
}

bool sameInode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The descriptor's own name in /proc where the system has one that leads
// back to it; the file's name otherwise.
std::string reachOf(const std::string &name, int descriptor) {
    const std::string own = "/proc/self/fd/" + std::to_string(descriptor);
    struct stat viaProc {}, made {};
    if (stat(own.c_str(), &viaProc) == 0 && fstat(descriptor, &made) == 0 && sameInode(viaProc, made)) return own;
    return name;
}
#endif

}  // namespace

bool ExclusiveFile::make(const std::string &stem, const char *extension, Access access, int &error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = stem + randomPart() + extension;
        // Remembered before it exists, so that no signal can leave it behind.
        const int slot = rememberTemporary(name);
        const int fd = createExclusively(name, access);
        if (fd != -1) {
            name_ = name;
            descriptor_ = fd;
            slot_ = slot;
            reach_ = reachOf(name, fd);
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

bool ExclusiveFile::stillAtName() const {
#if defined(_WIN32)
    return made();
#else
    struct stat atName {}, made {};
    return descriptor_ >= 0 && lstat(name_.c_str(), &atName) == 0 && fstat(descriptor_, &made) == 0 &&
           sameInode(atName, made);
#endif
}

void ExclusiveFile::release() {
#if !defined(_WIN32)
    if (descriptor_ >= 0) close(descriptor_);
#endif
    descriptor_ = -1;
    forgetTemporary(slot_);
    slot_ = -1;
    name_.clear();
    reach_.clear();
}

}  // namespace psdhost
