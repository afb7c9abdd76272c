/*
 * Runs image tools as shell commands and turns what they print into Decoded images. Each command
 * passes through run, which collects standard output from a pipe and hands the result to the
 * sanitizer check. Files for the tools live in one scratch folder, made on first use and removed
 * when the process exits normally. Failures come back as an empty optional or a nonzero code, not
 * as exceptions.
 */
#include "tests/support/oracle.h"

#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/sanitizer_reports.h"

#ifndef PSD_ORACLE_SCRIPT
#define PSD_ORACLE_SCRIPT "tests/oracle/decode.py"
#endif

namespace tk::oracle {

namespace {

bool commandWorks(const std::string &command) {
    return run(command + " >/dev/null 2>&1") == 0;
}

struct ScratchDir {
    std::string path;
    ScratchDir() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/psdflt-test-XXXXXX";
        const char *made = mkdtemp(pattern);
        path = made != nullptr ? made : "/tmp";
    }
    ~ScratchDir() {
        // The fallback /tmp is shared with other programs and must not be deleted. Setting
        // PSD_TEST_KEEP_SCRATCH, to whatever value, keeps the folder for inspection.
        if (path != "/tmp" && std::getenv("PSD_TEST_KEEP_SCRATCH") == nullptr) std::system(("rm -rf " + quote(path)).c_str());
    }
};

}  // namespace

bool haveImageMagick() {
    // The static makes the probe run once per process; the later tools' checks work the same way.
    static const bool have = commandWorks("/usr/bin/convert -version");
    return have;
}

bool havePillow() {
    static const bool have = commandWorks("/usr/bin/python3 -c 'import PIL'");
    return have;
}

bool havePsdTools() {
    static const bool have = commandWorks("/usr/bin/python3 -c 'import psd_tools'");
    return have;
}

const std::string &scratchDir() {
    static ScratchDir dir;
    return dir.path;
}

std::string scratchPath(const std::string &name) {
    return scratchDir() + "/" + name;
}

std::string quote(const std::string &text) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int run(const std::string &command, Bytes *out) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    uint8_t buffer[65536];
    size_t n = 0;
    // The pipe is drained even when nobody wants the output; otherwise a talkative command could
    // block on a full pipe while pclose waits for it.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (out != nullptr) out->insert(out->end(), buffer, buffer + n);
    const int status = pclose(pipe);
    // A shell ended by a signal gives -1, the same as a pipe that could not be opened.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    failOnSanitizerReport(code, command, out != nullptr ? std::string(out->begin(), out->end()) : "");
    return code;
}

Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::optional<Decoded> decodeWith(const std::string &reader, const std::string &path) {
    Bytes out;
    const std::string script = std::string(PSD_SOURCE_DIR) + "/" + PSD_ORACLE_SCRIPT;
    if (run("/usr/bin/python3 " + quote(script) + " " + reader + " " + quote(path) + " 2>/dev/null", &out) != 0)
        return std::nullopt;
    // "width height mode paletteBytes\n", the palette, then the pixels.
    const auto newline = std::find(out.begin(), out.end(), '\n');
    if (newline == out.end()) return std::nullopt;
    std::istringstream head(std::string(out.begin(), newline));
    Decoded d;
    size_t paletteSize = 0;
    head >> d.width >> d.height >> d.mode >> paletteSize;
    auto at = newline + 1;
    // Checked before the split, since a cut-off palette would put the iterators past the end. A
    // paletteBytes of 768 takes the first 768 bytes after the newline, and the rest are pixels.
    if (static_cast<size_t>(out.end() - at) < paletteSize) return std::nullopt;
    d.palette.assign(at, at + static_cast<long>(paletteSize));
    d.pixels.assign(at + static_cast<long>(paletteSize), out.end());
    return d;
}

std::optional<Decoded> decodeWithImageMagick(const std::string &path, const std::string &map) {
    Bytes size;
    // The [0] picks the first image of the file, which for a Photoshop document is the merged one;
    // the layers follow it.
    if (run("/usr/bin/identify -format '%w %h\\n' " + quote(path + "[0]") + " 2>/dev/null", &size) != 0)
        return std::nullopt;
    Decoded d;
    std::istringstream(std::string(size.begin(), size.end())) >> d.width >> d.height;
    d.mode = map;
    if (run("/usr/bin/convert " + quote(path + "[0]") + " -depth 8 " + map + ":- 2>/dev/null", &d.pixels) != 0)
        return std::nullopt;
    return d;
}

Bytes pnm(int width, int height, int channels, int maxValue, const Bytes &samples) {
    std::string head;
    // P4 has no maximum value line. Its samples must come packed eight to a byte, with each row
    // padded to a whole byte and 1 meaning black.
    if (channels == 1 && maxValue == 1) {
        head = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    } else if (channels <= 3) {
        // Above a maximum of 255 these formats take two bytes per sample, high byte first; the
        // samples are appended unchanged, so the caller must supply them so.
        head = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
               std::to_string(height) + "\n" + std::to_string(maxValue) + "\n";
    } else {
        // P5 and P6 have no alpha, so four channels need the P7 header, which names its fields.
        head = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
               std::to_string(channels) + "\nMAXVAL " + std::to_string(maxValue) + "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    }
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

}  // namespace tk::oracle
