// Documents held in memory, opened by a name given out when they are added,
// as a file is by its path: a table of names and the bytes they stand for.
// The kernel keeps one for its files; the host library one for its own
// readers, under the same names. A name carries 64 random bits, so that no
// path a user gives is ever taken for one, and stands for its bytes only
// until it is removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace krn {

struct MemorySpan {
    const uint8_t *bytes = nullptr;
    int64_t length = 0;
};

class MemoryNames {
public:
    // A name of its own for the bytes, which stay the caller's and must
    // outlive the name.
    std::string add(const void *bytes, int64_t length) {
        std::lock_guard<std::mutex> lock(m_);
        char name[64];
        const uint64_t secret = (uint64_t{random_()} << 32) ^ random_();
        std::snprintf(name, sizeof name, "krn-memory:%016llx:%llu", static_cast<unsigned long long>(secret),
                      static_cast<unsigned long long>(++serial_));
        names_.emplace_back(name, MemorySpan{static_cast<const uint8_t *>(bytes), length});
        return name;
    }
    // The bytes under a name another table gave out.
    void addAs(const std::string &name, MemorySpan span) {
        std::lock_guard<std::mutex> lock(m_);
        names_.emplace_back(name, span);
    }
    void remove(const std::string &name) {
        std::lock_guard<std::mutex> lock(m_);
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i].first == name) {
                names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    bool find(const char *name, MemorySpan &span) const {
        std::lock_guard<std::mutex> lock(m_);
        for (const auto &entry : names_)
            if (entry.first == name) return span = entry.second, true;
        return false;
    }

private:
    mutable std::mutex m_;
    std::random_device random_;
    uint64_t serial_ = 0;
    std::vector<std::pair<std::string, MemorySpan>> names_;
};

}  // namespace krn
