// An output as cp and sed -i treat the name they are given. A regular
// file is written under a temporary name beside it and moved there only
// once complete, keeping the old file's permission bits (and its owner and
// group, where the process may set them): a failed conversion never
// replaces a good file and leaves nothing behind, and another name of a
// hard-linked file keeps the old content, as with sed -i. A symbolic link
// is followed and its target replaced; a link to nothing or a loop of
// links is refused, as cp refuses them, and so is a folder. A device,
// FIFO or socket is written into as a stream and never replaced; a writer
// that must seek goes through a temporary file copied into it at the end.
#pragma once

#include <memory>
#include <string>

#include "host/system/copy_bound.h"
#include "host/system/exclusive_file.h"

namespace psdhost {

class TemporaryFile;

class OutputFile {
public:
    // writerSeeks: the writer positions itself in the file (a document).
    OutputFile(std::string finalPath, bool writerSeeks);
    ~OutputFile();  // the temporary file goes unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Why the output cannot be written, known before any work ("it is a
    // folder", the system's reason); empty when it can be.
    const std::string &problem() const { return problem_; }
    // Where the writer puts the bytes: the temporary file, or the stream itself.
    const std::string &writePath() const { return writing_; }
    // Puts the finished bytes in place; false with a reason on failure.
    bool commit(std::string &why);

private:
    std::string final_;    // the name as given, for messages
    std::string target_;   // the file it leads to, links followed
    std::string writing_;
    std::string problem_;
    enum class Way { Replace, IntoStream, ThroughSpool } way_ = Way::Replace;
    bool existed_ = false;
    unsigned mode_ = 0, owner_ = 0, group_ = 0;
    ExclusiveFile temporary_;
    std::unique_ptr<TemporaryFile> spool_;
};

// A file of this process's own in the temporary folder (TMPDIR, or the
// system's where TMPDIR is missing or unwritable), removed when dropped:
// documents to or from a pipe pass through one, since the filter opens and
// seeks documents by name.
class TemporaryFile {
public:
    explicit TemporaryFile(const char *extension);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    bool made() const { return file_.made(); }
    // What to open it by.
    const std::string &path() const { return file_.reach(); }
    // Its name in the folder.
    const std::string &name() const { return file_.name(); }

private:
    ExclusiveFile file_;
};

// Copies one stream into the other whole: "-" is standard input or output.
// A bound, where given, admits every block first, and the copy ends where
// it keeps no more. The reason of a failure
// says which side failed, and the system's why ("cannot write it: No
// space left on device").
bool copyFile(const std::string &from, const std::string &to, std::string &why, CopyBound *bound = nullptr);

// True when both names lead to one existing file.
bool sameFile(const std::string &a, const std::string &b);

// Why a path cannot be read as an input ("is a folder", "permission
// denied", ...); empty when it can ("-" too: standard input).
std::string inputProblem(const std::string &path);
// The same of a file that must be a regular one (a profile), which is
// never opened where it is not: a FIFO's open would wait for a writer.
std::string readableFileProblem(const std::string &path);

// Makes the folder and its parents; false with a reason.
bool makeFolders(const std::string &path, std::string &why);

}  // namespace psdhost
