#include "host/system/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace psdhost::sys {

int openToRead(const std::string &path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }
int openToWrite(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CLOEXEC); }
void closeDescriptor(int fd) { close(fd); }

long readAt(int fd, int64_t position, uint8_t *out, size_t count) {
    for (;;) {
        const ssize_t n = pread(fd, out, count, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

long writeSome(int fd, const char *bytes, size_t count) {
    return static_cast<long>(write(fd, bytes, count > (size_t{1} << 30) ? (size_t{1} << 30) : count));
}

bool descriptorPaths() {
    struct stat st {};
    return stat("/proc/self/fd", &st) == 0;
}

int removeFile(const char *path) { return unlink(path); }

int seekStream(FILE *f, uint64_t position) { return fseeko(f, static_cast<off_t>(position), SEEK_SET); }

int64_t streamSize(FILE *f) {
    struct stat st {};
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

void allocateAhead(FILE *f, uint64_t bytes) {
#if defined(__linux__)
    if (::fallocate(fileno(f), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) != 0) {
        // Not every file system allocates ahead; the writes allocate as they go.
    }
#else
    (void)f;
    (void)bytes;
#endif
}

FILE *anonymousTemporary() { return std::tmpfile(); }

FILE *standardStream(bool writing) {
    const int fd = dup(writing ? 1 : 0);
    return fd < 0 ? nullptr : fdopen(fd, writing ? "wb" : "rb");
}

FILE *readingStream(const uint8_t *bytes, int64_t length) {
    if (length <= 0) return nullptr;
    return fmemopen(const_cast<uint8_t *>(bytes), static_cast<size_t>(length), "rb");
}

int createExclusively(const std::string &name, bool privateToUser) {
    const mode_t mode = privateToUser ? 0600 : 0666;  // the umask applies to 0666
    return open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, mode);
}

namespace {
bool sameInode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}  // namespace

std::string reachOf(const std::string &name, int descriptor) {
    const std::string own = "/proc/self/fd/" + std::to_string(descriptor);
    struct stat viaProc {}, made {};
    if (stat(own.c_str(), &viaProc) == 0 && fstat(descriptor, &made) == 0 && sameInode(viaProc, made)) return own;
    return name;
}

bool stillAtName(const std::string &name, int descriptor) {
    struct stat atName {}, made {};
    return descriptor >= 0 && lstat(name.c_str(), &atName) == 0 && fstat(descriptor, &made) == 0 &&
           sameInode(atName, made);
}

bool replaceFile(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }

std::vector<std::string> temporaryFolders() {
    const char *dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0' || std::strcmp(dir, "/tmp") == 0) return {"/tmp/"};
    return {std::string(dir) + "/", "/tmp/"};
}

int makeFolder(const std::string &path) { return mkdir(path.c_str(), 0777); }

// A link whose target is missing leads to that target, which is then made.
// A loop is left as it is: opening it fails with the system's own reason.
// A link that the system resolves though its text names nothing, as
// /dev/stdout's /proc/self/fd/1 reads "pipe:[...]" for a pipe, is kept as
// it is, and what it leads to is written through it.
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

// A name that is a link to nothing is refused as cp refuses it: writing
// through a dangling link would make a file wherever it points, and a loop
// has no file to write.
std::string linkProblem(const std::string &path) {
    struct stat named {}, reached {};
    if (lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode) || stat(path.c_str(), &reached) == 0) return "";
    if (errno == ELOOP) return std::strerror(ELOOP);
    return "a symbolic link to a file that does not exist, not written through";
}

void ownerOf(const struct stat &st, unsigned &owner, unsigned &group) {
    owner = st.st_uid;
    group = st.st_gid;
}

// The owner first: changing it clears the set-user bits that the mode then
// restores. Not ours to give away, the file keeps this process's owner, as
// cp's does, and loses the set-user and set-group bits that belong to the
// old owner.
void keepMode(const std::string &path, unsigned mode, unsigned owner, unsigned group) {
    const bool owned = chown(path.c_str(), owner, group) == 0;
    chmod(path.c_str(), static_cast<mode_t>(mode & (owned ? 07777 : 01777)));
}

bool mayRead(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

std::string fileIdentity(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace psdhost::sys
