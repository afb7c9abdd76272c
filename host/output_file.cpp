/*
 * Keeps unfinished output away from final names and holds the path checks and folder helpers
 * around it. Both classes draw names from one process-wide counter and register them in the
 * temporary registry, so that a name is on record before its file exists. An OutputFile is written
 * by its user through temporaryPath and then committed; dropped without a commit, it removes what
 * was written. A TemporaryFile creates its file itself and removes it when dropped.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/buffered_file.h"
#include "host/temporary_registry.h"

namespace psdhost {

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

// Atomic, so that threads making temporaries at once draw different numbers; the process id in the
// name keeps processes apart.
std::atomic<unsigned> temporaryCounter{0};

// The suffix goes after the whole output path, so the temporary lies in the same folder and the
// rename in commit stays within one file system.
std::string temporaryNameFor(const std::string &output) {
    return output + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(temporaryCounter++);
}

std::string temporaryFolder() {
#if defined(_WIN32)
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    return n > 0 ? std::string(folder, n) : std::string(".\\");
#else
    // An empty TMPDIR counts as unset; otherwise the names would land in the root folder.
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/";
#endif
}

bool isFolder(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

// Creates an empty file and closes it at once, since its users open it by name. The exclusive flag
// makes an existing name fail with EEXIST, which TemporaryFile tests for.
bool createExclusively(const std::string &name) {
#if defined(_WIN32)
    const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    _close(fd);
#else
    const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
#endif
    return true;
}

int makeFolder(const std::string &path) {
#if defined(_WIN32)
    return _mkdir(path.c_str());
#else
    return mkdir(path.c_str(), 0777);
#endif
}

}  // namespace

// temporary_ is built from final_, so final_ must stay declared first in the class. No file is
// created here.
OutputFile::OutputFile(std::string finalPath) : final_(std::move(finalPath)), temporary_(temporaryNameFor(final_)) {
    rememberTemporary(temporary_);
}

OutputFile::~OutputFile() {
    // The result is ignored, as the file may never have been created.
    if (!committed_) std::remove(temporary_.c_str());
    forgetTemporary(temporary_);
}

bool OutputFile::commit(std::string &why) {
    // On failure committed_ stays false, so the destructor still removes the temporary file.
    if (!replaceFile(temporary_, final_)) {
        why = "cannot move the finished file to " + final_;
        return false;
    }
    committed_ = true;
    forgetTemporary(temporary_);
    return true;
}

TemporaryFile::TemporaryFile(const char *extension) {
    // Exclusive creation: a name someone else holds is passed over.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::string name = temporaryFolder() + "psdtool-" + std::to_string(getpid()) + "-" +
                                 std::to_string(temporaryCounter++) + extension;
        // Remembered before it exists, so that no signal can leave it behind.
        rememberTemporary(name);
        if (createExclusively(name)) {
            path_ = name;
            break;
        }
        // Saved first, because forgetTemporary may change errno.
        const int error = errno;
        forgetTemporary(name);
        // Only a taken name is worth another number. Any other error would recur, so path_ stays
        // empty and made() reports false.
        if (error != EEXIST) return;
    }
}

TemporaryFile::~TemporaryFile() {
    if (path_.empty()) return;
    std::remove(path_.c_str());
    forgetTemporary(path_);
}

bool copyFile(const std::string &from, const std::string &to, std::string &why) {
    BufferedFile in, out;
    if (!in.open(from, "rb", why) || !out.open(to, "wb", why)) return false;
    std::vector<uint8_t> block(1 << 20);
    for (;;) {
        const size_t n = std::fread(block.data(), 1, block.size(), in.get());
        if (n > 0 && !out.write(block.data(), n)) break;
        // A short read means the end or an error, which ferror tells apart below. A file of
        // exactly one block takes a second read, which returns 0.
        if (n < block.size()) break;
    }
    if (std::ferror(in.get())) {
        why = "read failed";
        return false;
    }
    if (!out.close()) {
        why = "write failed";
        return false;
    }
    return true;
}

std::string inputProblem(const std::string &path) {
    if (path == "-") return "";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return "cannot open it: no such file";
        if (errno == EACCES) return "permission denied";
        return std::string("cannot open it: ") + std::strerror(errno);
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR) return "is a folder";
    if ((st.st_mode & S_IFMT) != S_IFREG) return "is not a regular file (a device or a pipe); - reads standard input";
    // stat succeeds without read permission on the file, so only opening it shows whether it can
    // be read.
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return errno == EACCES ? "permission denied" : std::string("cannot open it: ") + std::strerror(errno);
    std::fclose(f);
    return "";
}

bool makeFolders(const std::string &path, std::string &why) {
    if (isFolder(path)) return true;
    const size_t slash = path.find_last_of("/\\");
    // Parents come first: "/a/b" recurses into "/a", whose slash at position 0 ends the recursion.
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), why)) return false;
    const int error = makeFolder(path) != 0 ? errno : 0;  // kept from the stat calls below, which set their own
    // A folder that exists by now counts as success, whether another process made it meanwhile or
    // the path ends in a slash and the recursion made it.
    if (error != 0 && !isFolder(path)) {
        struct stat st {};
        why = stat(path.c_str(), &st) == 0 ? path + " is a file, not a folder" : std::strerror(error);
        return false;
    }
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
    // stat follows symbolic links, so links to one file match, as do hard links. A name that does
    // not exist yet matches nothing.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
#endif

}  // namespace psdhost
