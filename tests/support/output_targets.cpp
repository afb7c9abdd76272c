/*
 * Each OutputTarget creates one node in the given folder, a writer then writes to its path, and
 * landed() and change() report on the outcome. For a FIFO, a reader thread copies the stream into
 * a file, and landed() ends that stream and waits for the thread, so it belongs after the write.
 * The destructor goes through landed() too before it removes the files. change() compares the node
 * now at the path with the kind and mode the constructor set up.
 */
#include "tests/support/output_targets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/file_bytes.h"

namespace tk {

namespace {

constexpr mode_t kFileMode = 0664;

// The chmod is needed because fopen's creation mode is cut by the umask: with 022 the file would
// get 0644, not 0664. The 12 bytes of old text mean that a shorter write without truncation leaves
// a visible tail.
bool makeFileOfMode(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fputs("old contents", f);
    return std::fclose(f) == 0 && chmod(path.c_str(), kFileMode) == 0;
}

std::string describe(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file of mode " + std::to_string(mode & 07777);
    case S_IFLNK: return "a link";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    default: return "something else";
    }
}

}  // namespace

const char *outputKindName(OutputKind kind) {
    switch (kind) {
    case OutputKind::RegularFile: return "regular_file";
    case OutputKind::LinkToFile: return "link_to_file";
    case OutputKind::Fifo: return "fifo";
    case OutputKind::NullDevice: return "null_device";
    default: return "full_device";
    }
}

const std::vector<OutputKind> &everyOutputKind() {
    static const std::vector<OutputKind> kinds = {OutputKind::RegularFile, OutputKind::LinkToFile, OutputKind::Fifo,
                                                  OutputKind::NullDevice, OutputKind::FullDevice};
    return kinds;
}

OutputTarget::OutputTarget(OutputKind kind, const std::string &folder, const std::string &name)
    : kind_(kind), path_(folder + "/" + name) {
    // symlink, mkfifo and mknod fail when the path exists, so a node left by an earlier run has to
    // go first. A missing one is no error.
    std::remove(path_.c_str());
    switch (kind) {
    case OutputKind::RegularFile: made_ = makeFileOfMode(path_); break;
    case OutputKind::LinkToFile:
        linkTarget_ = folder + "/target-of-" + name;
        // The link holds a bare name, which resolves against the link's own folder. With folder
        // "out", a link to "out/target-of-a" would be looked up as "out/out/target-of-a".
        made_ = makeFileOfMode(linkTarget_) && symlink(("target-of-" + name).c_str(), path_.c_str()) == 0;
        break;
    case OutputKind::NullDevice: made_ = mknod(path_.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; break;
    case OutputKind::FullDevice: made_ = mknod(path_.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; break;
    case OutputKind::Fifo: {
        made_ = mkfifo(path_.c_str(), 0600) == 0;
        if (!made_) break;
        // Both ends open before the writer's: the reader meets the end of
        // the stream only once the held end is closed, after the write.
        const int readEnd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        // This open finds the reader already there and returns at once. Without a read end it
        // would block, and without O_NONBLOCK the read end would have blocked in the same way.
        heldWriteEnd_ = open(path_.c_str(), O_WRONLY);
        // Reads must wait from here on: a non-blocking read of an empty pipe returns -1, which
        // would end the reader's loop before the writer has sent anything.
        fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
        received_ = path_ + ".received";
        // A pipe holds a limited amount, so it is drained while the writer runs. Draining goes on
        // even when the copy cannot be opened, or the writer would block.
        reader_ = std::thread([readEnd, copy = received_] {
            FILE *out = std::fopen(copy.c_str(), "wb");
            char block[65536];
            for (ssize_t n; (n = read(readEnd, block, sizeof block)) > 0;)
                if (out != nullptr) std::fwrite(block, 1, static_cast<size_t>(n), out);
            if (out != nullptr) std::fclose(out);
            close(readEnd);
        });
        break;
    }
    }
}

OutputTarget::~OutputTarget() {
    // This joins the reader before reader_ is destroyed, since destroying a joinable std::thread
    // terminates the program.
    landed();
    std::remove(path_.c_str());
    if (!linkTarget_.empty()) std::remove(linkTarget_.c_str());
    if (!received_.empty()) std::remove(received_.c_str());
}

// The held end must be closed before the join, as the reader's read returns 0 only when no write
// end is open; the writer must have closed its own too. A second call skips both steps and reads
// the file again.
std::vector<uint8_t> OutputTarget::landed() {
    if (heldWriteEnd_ >= 0) {
        close(heldWriteEnd_);
        heldWriteEnd_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    switch (kind_) {
    case OutputKind::RegularFile: return fileBytes(path_);
    case OutputKind::LinkToFile: return fileBytes(linkTarget_);
    case OutputKind::Fifo: return fileBytes(received_);
    default: return {};
    }
}

std::string OutputTarget::change() const {
    struct stat st {};
    // lstat looks at the node itself, so a link replaced by a regular file is noticed, not
    // followed.
    if (lstat(path_.c_str(), &st) != 0) return "it is gone";
    const mode_t type = st.st_mode & S_IFMT;
    switch (kind_) {
    case OutputKind::RegularFile:
        return type == S_IFREG && (st.st_mode & 07777) == kFileMode ? "" : "it became " + describe(st.st_mode);
    case OutputKind::LinkToFile: {
        if (type != S_IFLNK) return "the link became " + describe(st.st_mode);
        struct stat target {};
        if (stat(linkTarget_.c_str(), &target) != 0) return "the link's target is gone";
        return (target.st_mode & S_IFMT) == S_IFREG && (target.st_mode & 07777) == kFileMode
                   ? ""
                   : "the link's target became " + describe(target.st_mode);
    }
    case OutputKind::Fifo: return type == S_IFIFO ? "" : "it became " + describe(st.st_mode);
    default: return type == S_IFCHR ? "" : "it became " + describe(st.st_mode);
    }
}

std::vector<std::string> leftoverTemporaries(const std::string &folder) {
    std::vector<std::string> found;
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.find(".tmp-") != std::string::npos) found.push_back(name);
        }
        closedir(d);
    }
    return found;
}

}  // namespace tk
