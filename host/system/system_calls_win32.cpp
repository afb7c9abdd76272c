#include "host/system/system_calls.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace psdhost::sys {

int openToRead(const std::string &path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }
int openToWrite(const std::string &path) { return _open(path.c_str(), _O_WRONLY | _O_BINARY); }
void closeDescriptor(int fd) { _close(fd); }

long readAt(int fd, int64_t position, uint8_t *out, size_t count) {
    if (_lseeki64(fd, position, SEEK_SET) < 0) return -1;
    return _read(fd, out, static_cast<unsigned>(std::min<size_t>(count, 1u << 30)));
}

long writeSome(int fd, const char *bytes, size_t count) {
    return _write(fd, bytes, static_cast<unsigned>(count > (1u << 30) ? (1u << 30) : count));
}

bool descriptorPaths() { return false; }

int removeFile(const char *path) { return _unlink(path); }

int seekStream(FILE *f, uint64_t position) { return _fseeki64(f, static_cast<__int64>(position), SEEK_SET); }

int64_t streamSize(FILE *f) {
    struct _stat64 st {};
    return _fstat64(_fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void allocateAhead(FILE *, uint64_t) {}

// The C runtime's own temporary files go to the root of the drive, where
// users may not write: the file is made in the user's temporary folder and
// removed when closed ("D").
FILE *anonymousTemporary() {
    char folder[MAX_PATH], name[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "psd", 0, name) == 0) return nullptr;
    return std::fopen(name, "w+bD");
}

FILE *standardStream(bool writing) {
    const int fd = _dup(writing ? 1 : 0);
    if (fd < 0) return nullptr;
    _setmode(fd, _O_BINARY);
    return _fdopen(fd, writing ? "wb" : "rb");
}

FILE *readingStream(const uint8_t *, int64_t) { return nullptr; }

// No handle is kept open: a file open without sharing its deletion could
// not be renamed into place. Links here need privileges to make.
int createExclusively(const std::string &name, bool) {
    const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) _close(fd);
    return fd < 0 ? -1 : -2;
}

std::string reachOf(const std::string &name, int) { return name; }

bool stillAtName(const std::string &, int) { return true; }

// std::rename does not replace an existing file here.
bool replaceFile(const std::string &from, const std::string &to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::vector<std::string> temporaryFolders() {
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    return {n > 0 ? std::string(folder, n) : std::string(".\\")};
}

int makeFolder(const std::string &path) { return _mkdir(path.c_str()); }

std::string followLinks(std::string path) { return path; }

std::string linkProblem(const std::string &) { return ""; }

void ownerOf(const struct stat &, unsigned &owner, unsigned &group) { owner = group = 0; }

void keepMode(const std::string &path, unsigned mode, unsigned, unsigned) {
    _chmod(path.c_str(), (mode & _S_IWRITE) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
}

bool mayRead(const std::string &path) { return _access(path.c_str(), 4) == 0; }

// No inode numbers: the full path stands for the file, as the system
// compares names, without regard to case.
std::string fileIdentity(const std::string &path) {
    struct _stat st {};
    char full[MAX_PATH];
    if (_stat(path.c_str(), &st) != 0 || _fullpath(full, path.c_str(), MAX_PATH) == nullptr) return "";
    std::string id = full;
    for (char &c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

}  // namespace psdhost::sys
