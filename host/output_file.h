// An output written under a temporary name beside its final one and moved
// there only once complete: a failed conversion never replaces a good file
// and leaves nothing behind.
#pragma once

#include <string>

namespace psdtool {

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

// True when both names lead to one existing file.
bool sameFile(const std::string &a, const std::string &b);

}  // namespace psdtool
