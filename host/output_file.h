// An output written under a temporary name beside its final one and moved
// there only once complete: a failed conversion never replaces a good file
// and leaves nothing behind.
#pragma once

#include <string>

namespace psdhost {

class OutputFile {
public:
    explicit OutputFile(std::string finalPath);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    const std::string &temporaryPath() const { return temporary_; }
    // Moves the finished file into place; false with a reason on failure.
    bool commit(std::string &why);

private:
    std::string final_, temporary_;
    bool committed_ = false;
};

// A named file of this process's own in the system's temporary folder
// (TMPDIR), removed when dropped: documents to or from a pipe pass through
// one, since the filter opens and seeks documents by name.
class TemporaryFile {
public:
    explicit TemporaryFile(const char *extension);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    bool made() const { return !path_.empty(); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Copies one stream into the other whole: "-" is standard input or output.
bool copyFile(const std::string &from, const std::string &to, std::string &why);

// True when both names lead to one existing file.
bool sameFile(const std::string &a, const std::string &b);

// Why a path cannot be read as an input ("is a folder", "permission
// denied", ...); empty when it can.
std::string inputProblem(const std::string &path);

// Makes the folder and its parents; false with a reason.
bool makeFolders(const std::string &path, std::string &why);

}  // namespace psdhost
