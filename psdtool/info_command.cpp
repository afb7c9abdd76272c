#include "psdtool/info_command.h"

#include <cstdio>

#include "host/document_transparency.h"
#include "host/matte_detection.h"
#include "host/output_file.h"
#include "host/psd_document.h"
#include "host/status_text.h"

namespace psdtool {

using namespace psdhost;

namespace {

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// How the fourth channel of a 32-bit document's pixels is to be read: its
// transparency matted over white or stored as is; empty where there is no
// transparency the filter delivers.
std::string transparencyOfPixels(const FilterLibrary &lib, const std::string &file, const DocumentInfo &d) {
    if (d.status != FLT_SUCCESS || !d.headerRead || d.info.bitsPerPixel != 32) return "";
    if (transparencyOf(file, d.header).channel != 3) return "";
    return storedColoursText(storedColoursOf(lib, file, d));
}

void printInfoJson(const std::string &file, const DocumentInfo &d, const std::string &transparency) {
    const bool ok = d.status == FLT_SUCCESS;
    auto number = [&](int64_t v) { return ok ? std::to_string(v) : std::string("null"); };
    std::printf("{\"file\":%s,\"status\":%d,\"statusName\":%s,\"width\":%s,\"height\":%s,\"bitsPerPixel\":%s,"
                "\"imageSize\":%s,\"compression\":%s,\"transparency\":%s}\n",
                jsonString(file).c_str(), d.status, jsonString(statusName(d.status)).c_str(),
                number(d.info.width).c_str(), number(d.info.height).c_str(), number(d.info.bitsPerPixel).c_str(),
                number(static_cast<uint32_t>(d.info.imageSize)).c_str(),
                ok ? jsonString(d.compressed ? d.info.compressionName : "none").c_str() : "null",
                transparency.empty() ? "null" : jsonString(transparency).c_str());
}

void printInfoLine(const std::string &file, const DocumentInfo &d, const std::string &transparency) {
    std::printf("%s: %d x %d, %d %s per pixel, %s, %s, image size %u bytes%s\n", file.c_str(), d.info.width,
                d.info.height, d.info.bitsPerPixel, d.info.bitsPerPixel == 1 ? "bit" : "bits",
                d.headerRead ? colourKindOf(d.header) : "colours unknown",
                d.compressed ? d.info.compressionName : "uncompressed", static_cast<uint32_t>(d.info.imageSize),
                transparency.empty() ? "" : (", transparency " + transparency).c_str());
}

}  // namespace

int runInfo(const FilterLibrary &lib, const std::vector<std::string> &files, bool json) {
    int failures = 0;
    for (const std::string &file : files) {
        // A folder or a device is no broken document: say what it is.
        const std::string problem = inputProblem(file);
        if (!problem.empty()) {
            std::fprintf(stderr, "psdtool: %s: %s\n", file.c_str(), problem.c_str());
            ++failures;
            continue;
        }
        const DocumentInfo d = describeDocument(lib, file);
        const std::string transparency = transparencyOfPixels(lib, file, d);
        if (json) {
            printInfoJson(file, d, transparency);
        } else if (d.status == FLT_SUCCESS) {
            printInfoLine(file, d, transparency);
        } else {
            std::fprintf(stderr, "psdtool: %s: %s (%s)\n", file.c_str(), statusMeaning(d.status), statusName(d.status));
        }
        failures += d.status == FLT_SUCCESS ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace psdtool
