/*
 * Decides how an output reaches its name, and holds the copying and path checks that go with it.
 * The OutputFile constructor settles the way once: a temporary beside the target, the stream
 * itself, or a spool. The caller writes to writePath() and then calls commit(), which renames the
 * temporary, does nothing more, or copies the spool. A problem found at construction makes
 * commit() fail with that reason.
 */
#include "host/system/output_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/system/buffered_file.h"
#include "host/system/memory_documents.h"
#include "host/system/system_calls.h"

namespace psdhost {

namespace {

bool isFolder(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

}  // namespace

// target_ is built from final_, since the parameter has been moved from by then; this relies on
// final_ being declared before target_.
OutputFile::OutputFile(std::string finalPath, bool writerSeeks)
    : final_(std::move(finalPath)), target_(sys::followLinks(final_)) {
    problem_ = sys::linkProblem(final_);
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
    // When nothing exists at the target, these values mean nothing; commit() uses them only if
    // existed_ is set.
    mode_ = static_cast<unsigned>(st.st_mode);
    sys::ownerOf(st, owner_, group_);
    int error = 0;
    // Named after target_, not final_, so the temporary lies in the folder of the file a link
    // leads to, and the rename replaces that file rather than the link.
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
    // The bytes were written through the descriptor but the rename goes by name, so without this
    // check another file put at that name could be moved into place.
    if (!temporary_.stillAtName()) {
        why = "cannot move the finished file to " + final_ + ": its temporary name no longer leads to it";
        return false;
    }
    // Done before the rename, so that the file does not appear at its final name with other
    // permission bits.
    if (existed_) sys::keepMode(temporary_.reach(), mode_, owner_, group_);
    if (!sys::replaceFile(temporary_.name(), target_)) {
        why = "cannot move the finished file to " + final_ + ": " + std::strerror(errno);
        return false;
    }
    // Clears the name as well, so the destructor does not remove whatever may later stand at the
    // temporary name.
    temporary_.release();
    return true;
}

TemporaryFile::TemporaryFile(const char *extension) {
    // A folder that takes no file gives way to the next.
    for (const std::string &folder : sys::temporaryFolders()) {
        int error = 0;
        if (file_.make(folder + "psdtool-", extension, ExclusiveFile::Access::Private, error)) return;
    }
}

TemporaryFile::~TemporaryFile() = default;

bool copyFile(const std::string &from, const std::string &to, std::string &why, CopyBound *bound) {
    BufferedFile in, out;
    // The input is opened first: opening the output "wb" empties it, which must not happen for an
    // input that cannot be read.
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
        // An input of exactly 1 MiB takes two rounds, the second with n of 0, so a bound must
        // accept an empty block.
        const size_t keep = bound != nullptr ? bound->admit(block.data(), n) : n;
        if (bound != nullptr && bound->overCeiling()) {
            why = bound->refusal();
            return false;
        }
        // A failed write only leaves the loop; close() below still returns false for it, and
        // failure() gives the reason.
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

namespace {
const char kNotRegular[] = "is not a regular file (a device or a pipe)";
}  // namespace

std::string inputProblem(const std::string &path) {
    if (path == "-") return "";
    const std::string why = readableFileProblem(path);
    return why == kNotRegular ? why + "; - reads standard input" : why;
}

std::string readableFileProblem(const std::string &path) {
    krn::MemorySpan inMemory;
    if (kMemoryDocuments && hostMemoryNames().find(path.c_str(), inMemory)) return "";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return "cannot open it: no such file";
        if (errno == EACCES) return "permission denied";
        return std::string("cannot open it: ") + std::strerror(errno);
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR) return "is a folder";
    if ((st.st_mode & S_IFMT) != S_IFREG) return kNotRegular;
    // Asked without opening it: the one open of an input is its reading.
    if (!sys::mayRead(path))
        return errno == EACCES ? "permission denied" : std::string("cannot open it: ") + std::strerror(errno);
    return "";
}

bool makeFolders(const std::string &path, std::string &why) {
    if (isFolder(path)) return true;
    const size_t slash = path.find_last_of("/\\");
    // For "a/b/c" this recurses to "a" and then makes each level on the way back; slash > 0 keeps
    // "/a" from recursing on an empty path.
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), why)) return false;
    const int error = sys::makeFolder(path) != 0 ? errno : 0;  // kept from the stat calls below, which set their own
    // A failed make is fine if the folder now exists: for "a/b/" the recursion has already made
    // "a/b", and another process may have been quicker.
    if (error != 0 && !isFolder(path)) {
        struct stat st {};
        why = stat(path.c_str(), &st) == 0 ? path + " is a file, not a folder" : std::strerror(error);
        return false;
    }
    return true;
}


bool sameFile(const std::string &a, const std::string &b) {
    const std::string id = sys::fileIdentity(a);
    // Two empty identities would compare equal, so an empty one counts as no match.
    return !id.empty() && id == sys::fileIdentity(b);
}

}  // namespace psdhost
