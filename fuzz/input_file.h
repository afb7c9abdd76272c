// psdtool's readers open files by name, so a fuzz input is written to a
// file of this process's own first.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Made once a process by mkstemp in the temporary folder ($TMPDIR, else
// /tmp): a name of the process's own that nobody else can have placed a
// link at, and removed at exit, so that replays and campaigns, a few files
// a run, leave nothing behind.
class InputFile {
public:
    InputFile() {
        const char *folder = std::getenv("TMPDIR");
        std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                           "/psdflt-fuzz-input-XXXXXX";
        const int fd = mkstemp(&name[0]);
        if (fd < 0) return;
        close(fd);
        path_ = name;
    }
    ~InputFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Empty when no file could be made.
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

inline const std::string &inputPath() {
    static const InputFile file;
    return file.path();
}

inline bool writeInput(const uint8_t *data, size_t size) {
    if (inputPath().empty()) return false;
    FILE *f = std::fopen(inputPath().c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// psdtool refuses pictures with no pixels, and beyond its pixel limit,
// before reading a row; the targets keep to small ones, so that a run stays
// short (a picture 0 pixels wide has no pixels however many rows it claims).
constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

}  // namespace fuzz
