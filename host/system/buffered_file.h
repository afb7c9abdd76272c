// A C file opened for whole rows at a time, with a large buffer, 64-bit
// positions and a close whose result is checked: a write that does not
// reach the file is never taken for one that did. A file opened "wb" is
// written sequentially, behind the caller, on a thread of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "host/system/write_behind.h"

namespace psdhost {

class BufferedFile {
public:
    // mode as for fopen ("rb", "wb", "w+b"); an empty path opens an
    // anonymous temporary file that disappears when closed, "-" the
    // standard input or output, by the mode, and a name of the host
    // library's memory documents those bytes, for reading.
    bool open(const std::string &path, const char *mode, std::string &why, size_t bufferBytes = kBufferBytes);
    // Large enough that whole rows pass through in few system calls.
    static constexpr size_t kBufferBytes = 256 * 1024;
    ~BufferedFile();

    // Says that a file just created will take about bytes in all. On Linux
    // its disk space is then allocated at once, which costs the system a
    // third less than allocating it page by page as the bytes come; the
    // file's length stays what is written. A hint only: anything else, or a
    // failure, is ignored, and writes go on as ever.
    void expectLength(uint64_t bytes);
    bool read(void *out, size_t count);
    bool write(const void *bytes, size_t count);
    bool seek(uint64_t position);
    int64_t size() const;  // -1 when unknown
    // Flushes and closes; false when any write failed.
    bool close();
    // Why a write or the close failed, as the system says it ("No space
    // left on device"); the plain "write failed" where it said nothing.
    std::string failure() const;
    // The C file itself, for reading and for files opened "w+b"; a "wb"
    // file's bytes are still on their way through the writing thread, so
    // nothing may be written to it but through write().
    // Whoever takes it may move it: the position is then unknown here.
    FILE *get() const {
        position_ = -1;
        return file_;
    }

private:
    void fail(int error);
    FILE *file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<WriteBehind> behind_;
    bool failed_ = false;
    int error_ = 0;  // the system's error number of the first failure
    bool created_ = false;  // opened "wb" by path: empty, written from its start
    int64_t memoryLength_ = -1;  // a memory document's length
    // Where reads go on from, while known (-1: not known): a seek there costs
    // no call, where the C library would ask the system to move to it again.
    mutable int64_t position_ = 0;
};

}  // namespace psdhost
