// What the host library's files do differently from one system to another,
// each a small call defined once a system (system_calls_posix.cpp,
// system_calls_win32.cpp, one of which a build compiles), as the kernel
// keeps its own: the files that use them carry no branch of their own.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace psdhost::sys {

// Descriptors: -1 and errno set where a call fails.
int openToRead(const std::string &path);
int openToWrite(const std::string &path);  // an existing file, not truncated
void closeDescriptor(int fd);
// Up to count bytes from position, fewer at the end; negative on an error.
long readAt(int fd, int64_t position, uint8_t *out, size_t count);
// Some of the bytes (at most 1 GiB in one call); negative on an error.
long writeSome(int fd, const char *bytes, size_t count);
// Whether /proc/self/fd names the process's open files.
bool descriptorPaths();
int removeFile(const char *path);

// C streams.
int seekStream(FILE *f, uint64_t position);
// A regular file's size, -1 for anything else or on an error.
int64_t streamSize(FILE *f);
// Disk space for an empty file's bytes to come, where the system allocates
// ahead; elsewhere the writes allocate as they go.
void allocateAhead(FILE *f, uint64_t bytes);
// A temporary file without a name left behind, removed when closed.
FILE *anonymousTemporary();
// A stream of its own on standard input or output, binary, so that closing
// it checks every write and leaves the process's own streams alone.
FILE *standardStream(bool writing);
// A stream reading the bytes, which it never writes; null where the system
// has no such streams.
FILE *readingStream(const uint8_t *bytes, int64_t length);

// Exclusive files. A descriptor, -2 where the file was made but no
// descriptor is kept (a file open there could not be renamed), or -1.
int createExclusively(const std::string &name, bool privateToUser);
// The descriptor's own name where the system has one that leads back to
// it; the file's name otherwise.
std::string reachOf(const std::string &name, int descriptor);
// Whether the name still leads to the file made with the descriptor.
bool stillAtName(const std::string &name, int descriptor);

// Output files.
bool replaceFile(const std::string &from, const std::string &to);
// The folders a temporary file may go to, the user's choice first.
std::vector<std::string> temporaryFolders();
int makeFolder(const std::string &path);
// The file a name leads to, through any chain of symbolic links.
std::string followLinks(std::string path);
// Why a name that is a link cannot be written through; empty otherwise.
std::string linkProblem(const std::string &path);
// The owner and group a file's status names (none where the system keeps none).
void ownerOf(const struct stat &st, unsigned &owner, unsigned &group);
// Gives a file the old one's permission bits, and its owner and group
// where the process may.
void keepMode(const std::string &path, unsigned mode, unsigned owner, unsigned group);
// Whether the process may read the file (errno set where not).
bool mayRead(const std::string &path);
// What tells an existing file from every other, through links (its device
// and inode, or its full name where the system has no inodes); empty when
// the name leads to no file.
std::string fileIdentity(const std::string &path);

}  // namespace psdhost::sys
