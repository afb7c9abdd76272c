// A file made under a name nobody else can have chosen or planted: random,
// created exclusively and never through a link, then reached through the
// descriptor that made it (on Linux /proc/self/fd/N), so that whatever is
// put at its name afterwards, a link or another file, never takes a write
// meant for it. A signal that ends the process removes it.
#pragma once

#include <string>

namespace psdhost {

class ExclusiveFile {
public:
    ExclusiveFile() = default;
    ~ExclusiveFile();  // removes the file unless released
    ExclusiveFile(const ExclusiveFile &) = delete;
    ExclusiveFile &operator=(const ExclusiveFile &) = delete;

    // Who may read the file: a spool of this process's own is its alone; an
    // output is made as any new file is, the permission bits the process's
    // umask leaves (as cp makes a new file), so that it lands with them.
    enum class Access { Private, AsNewFiles };
    // Makes stem + a random part + extension; false with the system's
    // error number when no such name could be made.
    bool make(const std::string &stem, const char *extension, Access access, int &error);
    bool made() const { return !name_.empty(); }
    // The name in its folder, for renaming it into place.
    const std::string &name() const { return name_; }
    // What writers and readers open: the file this object made, wherever
    // its name now leads.
    const std::string &reach() const { return reach_; }
    // Whether the name still leads to the file this object made.
    bool stillAtName() const;
    // The file now belongs at another name (renamed there): kept.
    void release();

private:
    std::string name_, reach_;
    int descriptor_ = -1;
    int slot_ = -1;
};

}  // namespace psdhost
