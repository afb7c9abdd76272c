#include "host/output_file.h"

#include <sys/stat.h>
#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>

namespace psdtool {

namespace {

#if defined(_WIN32)
// std::rename does not replace an existing file on Windows.
bool replaceFile(const std::string &from, const std::string &to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
bool replaceFile(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
#endif

std::string temporaryNameFor(const std::string &output) {
    static std::atomic<unsigned> counter{0};
    return output + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

OutputFile::OutputFile(std::string finalPath) : final_(std::move(finalPath)), temporary_(temporaryNameFor(final_)) {}

OutputFile::~OutputFile() {
    if (!committed_) std::remove(temporary_.c_str());
}

bool OutputFile::commit(std::string &why) {
    if (!replaceFile(temporary_, final_)) {
        why = "cannot move the finished file to " + final_;
        return false;
    }
    committed_ = true;
    return true;
}

#if defined(_WIN32)
// Windows has no inode numbers: the full paths are compared, as Windows
// compares names, without regard to case.
bool sameFile(const std::string &a, const std::string &b) {
    char fa[MAX_PATH], fb[MAX_PATH];
    if (_fullpath(fa, a.c_str(), MAX_PATH) == nullptr || _fullpath(fb, b.c_str(), MAX_PATH) == nullptr) return false;
    return _stricmp(fa, fb) == 0;
}
#else
bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
#endif

}  // namespace psdtool
