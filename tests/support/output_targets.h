// Outputs of every kind a writer may be given, made in a scratch folder
// (never the system's own /dev): a regular file of mode 664, a symbolic link
// to one, a FIFO with a reader collecting what arrives, and character
// devices made with mknod that discard bytes or refuse them as a full disk
// does. After a write, a target says what landed and whether it is still
// what it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tk {

enum class OutputKind { RegularFile, LinkToFile, Fifo, NullDevice, FullDevice };

const char *outputKindName(OutputKind kind);
const std::vector<OutputKind> &everyOutputKind();

class OutputTarget {
public:
    // name: the file's name in the folder (its extension may matter).
    OutputTarget(OutputKind kind, const std::string &folder, const std::string &name);
    ~OutputTarget();
    OutputTarget(const OutputTarget &) = delete;
    OutputTarget &operator=(const OutputTarget &) = delete;

    // False where the node cannot be made here (mknod needs privilege).
    bool made() const { return made_; }
    OutputKind kind() const { return kind_; }
    const std::string &path() const { return path_; }
    // True where a whole write can succeed (not the full device).
    bool takesBytes() const { return kind_ != OutputKind::FullDevice; }
    // True where the bytes can be read back (not the devices).
    bool keepsBytes() const { return kind_ != OutputKind::NullDevice && kind_ != OutputKind::FullDevice; }
    // Ends the write: what landed (the file's bytes, the link's target's, or
    // what the FIFO's reader received).
    std::vector<uint8_t> landed();
    // Empty when the target is still what it was (the same kind of node, a
    // link to a regular file, mode 664 on the file); otherwise what changed.
    std::string change() const;

private:
    OutputKind kind_;
    std::string path_, linkTarget_, received_;
    bool made_ = false;
    int heldWriteEnd_ = -1;
    std::thread reader_;
};

// Names of files in the folder that look like leftover temporary files.
std::vector<std::string> leftoverTemporaries(const std::string &folder);

}  // namespace tk
