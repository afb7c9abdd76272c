#include "host/system/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/system/buffered_file.h"
#include "host/system/memory_documents.h"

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

// The folders a temporary file may go to, the user's choice first.
std::vector<std::string> temporaryFolders() {
#if defined(_WIN32)
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    return {n > 0 ? std::string(folder, n) : std::string(".\\")};
#else
    const char *dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0' || std::strcmp(dir, "/tmp") == 0) return {"/tmp/"};
    return {std::string(dir) + "/", "/tmp/"};
#endif
}

bool isFolder(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

int makeFolder(const std::string &path) {
#if defined(_WIN32)
    return _mkdir(path.c_str());
#else
    return mkdir(path.c_str(), 0777);
#endif
}

#if defined(_WIN32)
std::string followLinks(const std::string &path) { return path; }
#else
// The file a name leads to, through any chain of symbolic links (a link
// whose target is missing leads to that target, which is then made). A
// loop is left as it is: opening it fails with the system's own reason.
// A link that the system resolves though its text names nothing, as
// /dev/stdout's /proc/self/fd/1 reads "pipe:[...]" for a pipe, is kept
// as it is, and what it leads to is written through it.
std::string followLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(4096);
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
        std::string next(target.data(), static_cast<size_t>(n));
        const size_t slash = path.find_last_of('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        struct stat named {}, reached {};
        if (lstat(next.c_str(), &named) != 0 && stat(path.c_str(), &reached) == 0) return path;
        path = next;
    }
    return path;
}
#endif

// Gives the finished file the old one's permission bits, and its owner and
// group where the process may (the owner first: changing it clears the
// set-user bits that the mode then restores).
void keepModeOf(const std::string &path, unsigned mode, unsigned owner, unsigned group) {
#if defined(_WIN32)
    _chmod(path.c_str(), (mode & _S_IWRITE) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
    (void)owner;
    (void)group;
#else
    // Not ours to give away, the file keeps this process's owner, as cp's
    // does, and loses the set-user and set-group bits that belong to the
    // old owner.
    const bool owned = chown(path.c_str(), owner, group) == 0;
    chmod(path.c_str(), static_cast<mode_t>(mode & (owned ? 07777 : 01777)));
#endif
}

#if defined(_WIN32)
std::string linkProblem(const std::string &) { return ""; }
#else
// A name that is a link to nothing is refused as cp refuses it: writing
// through a dangling link would make a file wherever it points, and a
// loop has no file to write.
std::string linkProblem(const std::string &path) {
    struct stat named {}, reached {};
    if (lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode) || stat(path.c_str(), &reached) == 0) return "";
    if (errno == ELOOP) return std::strerror(ELOOP);
    return "a symbolic link to a file that does not exist, not written through";
}
#endif

}  // namespace

OutputFile::OutputFile(std::string finalPath, bool writerSeeks)
    : final_(std::move(finalPath)), target_(followLinks(final_)) {
    problem_ = linkProblem(final_);
    if (!problem_.empty()) return;
    struct stat st {};
    existed_ = stat(target_.c_str(), &st) == 0;
    if (existed_ && (st.st_mode & S_IFMT) == S_IFDIR) {
        problem_ = "it is a folder";
        return;
    }
    const bool stream = existed_ && (st.st_mode & S_IFMT) != S_IFREG;
    if (stream && writerSeeks) {
        way_ = Way::ThroughSpool;
        spool_ = std::make_unique<TemporaryFile>(".psd");
        if (!spool_->made()) problem_ = "cannot make a temporary file to write it through";
        writing_ = spool_->path();
        return;
    }
    if (stream) {
        way_ = Way::IntoStream;
        writing_ = target_;
        return;
    }
    mode_ = static_cast<unsigned>(st.st_mode);
#if !defined(_WIN32)
    owner_ = st.st_uid;
    group_ = st.st_gid;
#endif
    int error = 0;
    if (!temporary_.make(target_ + ".tmp-", "", ExclusiveFile::Access::AsNewFiles, error)) {
        problem_ = std::strerror(error);
        return;
    }
    writing_ = temporary_.reach();
}

OutputFile::~OutputFile() = default;

bool OutputFile::commit(std::string &why) {
    if (!problem_.empty()) {
        why = problem_;
        return false;
    }
    if (way_ == Way::IntoStream) return true;
    if (way_ == Way::ThroughSpool) {
        return copyFile(spool_->path(), target_, why);
    }
    if (!temporary_.stillAtName()) {
        why = "cannot move the finished file to " + final_ + ": its temporary name no longer leads to it";
        return false;
    }
    if (existed_) keepModeOf(temporary_.reach(), mode_, owner_, group_);
    if (!replaceFile(temporary_.name(), target_)) {
        why = "cannot move the finished file to " + final_ + ": " + std::strerror(errno);
        return false;
    }
    temporary_.release();
    return true;
}

TemporaryFile::TemporaryFile(const char *extension) {
    // A folder that takes no file gives way to the next.
    for (const std::string &folder : temporaryFolders()) {
        int error = 0;
        if (file_.make(folder + "psdtool-", extension, ExclusiveFile::Access::Private, error)) return;
    }
}

TemporaryFile::~TemporaryFile() = default;

bool copyFile(const std::string &from, const std::string &to, std::string &why, CopyBound *bound) {
    BufferedFile in, out;
    if (!in.open(from, "rb", why)) {
        why = "cannot read it: " + why;
        return false;
    }
    if (!out.open(to, "wb", why)) {
        why = "cannot write it: " + why;
        return false;
    }
    std::vector<uint8_t> block(1 << 20);
    for (;;) {
        const size_t n = std::fread(block.data(), 1, block.size(), in.get());
        const size_t keep = bound != nullptr ? bound->admit(block.data(), n) : n;
        if (bound != nullptr && bound->overCeiling()) {
            why = bound->refusal();
            return false;
        }
        if (keep > 0 && !out.write(block.data(), keep)) break;
        if (n < block.size() || keep < n) break;
    }
    if (std::ferror(in.get())) {
        why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    if (!out.close()) {
        why = "cannot write it: " + out.failure();
        return false;
    }
    return true;
}

std::string inputProblem(const std::string &path) {
    krn::MemorySpan inMemory;
    if (path == "-" || (kMemoryDocuments && hostMemoryNames().find(path.c_str(), inMemory))) return "";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return "cannot open it: no such file";
        if (errno == EACCES) return "permission denied";
        return std::string("cannot open it: ") + std::strerror(errno);
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR) return "is a folder";
    if ((st.st_mode & S_IFMT) != S_IFREG) return "is not a regular file (a device or a pipe); - reads standard input";
    // Asked without opening it: the one open of an input is its reading.
#if defined(_WIN32)
    if (_access(path.c_str(), 4) != 0)
#else
    if (access(path.c_str(), R_OK) != 0)
#endif
        return errno == EACCES ? "permission denied" : std::string("cannot open it: ") + std::strerror(errno);
    return "";
}

bool makeFolders(const std::string &path, std::string &why) {
    if (isFolder(path)) return true;
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), why)) return false;
    const int error = makeFolder(path) != 0 ? errno : 0;  // kept from the stat calls below, which set their own
    if (error != 0 && !isFolder(path)) {
        struct stat st {};
        why = stat(path.c_str(), &st) == 0 ? path + " is a file, not a folder" : std::strerror(error);
        return false;
    }
    return true;
}

#if defined(_WIN32)
// Windows has no inode numbers: the full path stands for the file, as
// Windows compares names, without regard to case.
std::string fileIdentity(const std::string &path) {
    struct _stat st {};
    char full[MAX_PATH];
    if (_stat(path.c_str(), &st) != 0 || _fullpath(full, path.c_str(), MAX_PATH) == nullptr) return "";
    std::string id = full;
    for (char &c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}
#else
std::string fileIdentity(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}
#endif

bool sameFile(const std::string &a, const std::string &b) {
    const std::string id = fileIdentity(a);
    return !id.empty() && id == fileIdentity(b);
}

}  // namespace psdhost
