#include "psdtool/info_command.h"

#include <cstdio>

#include "host/pipeline/document_pipeline.h"
#include "host/load/status_text.h"
#include "psdtool/json_string.h"
#include "psdtool/limit_advice.h"

namespace psdtool {

using namespace psdhost;

namespace {

std::string jsonOrNull(bool known, const std::string &json) { return known ? json : std::string("null"); }

const char *compressionOf(const DocumentInfo &d) { return d.compressed ? d.info.compressionName : "uncompressed"; }

// For documents whose rows carry transparency: how its colours are stored,
// which info, reading no pixel, leaves to a conversion ("not examined");
// empty for the rest.
std::string transparencyText(const Description &d) {
    if (!d.transparent) return "";
    return d.colourChecked ? storedColoursText(d.storedColours) : "not examined";
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

// Pixels per inch, as [across, down].
std::string resolutionJson(const PictureFacts &f) { return "[" + number(f.ppiX) + "," + number(f.ppiY) + "]"; }

// ", profile 'Adobe RGB (1998)'" and ", 300 ppi", where the document says so.
std::string factsText(const Description &d) {
    const PictureFacts &f = d.facts;
    std::string out;
    if (d.documentProfile) out += ", profile '" + d.documentProfileName + "'";
    if (f.ppiX > 0) out += ", " + number(f.ppiX) + (f.ppiY != f.ppiX ? " x " + number(f.ppiY) : "") + " ppi";
    return out;
}

// {"colour": "rgba", "bits": 16}: what convert writes as PNG.
std::string pictureJson(const Description &d) {
    const Picture p = pictureOf(d);
    return std::string("{\"colour\":\"") + p.colour + "\",\"bits\":" + std::to_string(p.bits) + "}";
}

// null where the row-length table was longer than info reads: only a
// conversion, which checks it whole, can tell.
const char *convertsJson(const Opened &o) {
    if (!o.ok()) return "false";
    return o.description.packedRowsExamined ? "true" : "null";
}

// One record for every input, failures included: fields that could not be
// had are null.
void printInfoJson(const std::string &file, const Opened &o) {
    const Description &d = o.description;
    const bool described = d.document.status == FLT_SUCCESS;
    const bool ran = d.document.status != 0;
    auto number = [&](int64_t v) { return jsonOrNull(described, std::to_string(v)); };
    const std::string transparency = transparencyText(d);
    std::printf("{\"file\":%s,\"status\":%d,\"statusName\":%s,\"filterStatus\":%s,\"filterStatusName\":%s,"
                "\"width\":%s,\"height\":%s,\"bitsPerPixel\":%s,\"imageSize\":%s,\"compression\":%s,"
                "\"colourMode\":%s,\"conversion\":%s,\"transparency\":%s,\"hasComposite\":%s,\"profile\":%s,"
                "\"resolution\":%s,\"picture\":%s,\"converts\":%s,\"refusal\":%s}\n",
                jsonString(file).c_str(), static_cast<int>(o.refusal), jsonString(refusalName(o.refusal)).c_str(),
                jsonOrNull(ran, std::to_string(d.document.status)).c_str(),
                jsonOrNull(ran, jsonString(statusName(d.document.status))).c_str(), number(d.document.info.width).c_str(),
                number(d.document.info.height).c_str(), number(d.document.info.bitsPerPixel).c_str(),
                number(static_cast<uint32_t>(d.document.info.imageSize)).c_str(),
                jsonOrNull(described, jsonString(compressionOf(d.document))).c_str(),
                jsonOrNull(!d.colourMode.empty(), jsonString(d.colourMode)).c_str(),
                jsonOrNull(!d.conversion.empty(), jsonString(d.conversion)).c_str(),
                jsonOrNull(!transparency.empty(), jsonString(transparency)).c_str(),
                jsonOrNull(o.ok(), d.hasComposite ? "true" : "false").c_str(),
                jsonOrNull(d.documentProfile, jsonString(d.documentProfileName)).c_str(),
                jsonOrNull(d.facts.ppiX > 0, resolutionJson(d.facts)).c_str(), jsonOrNull(o.ok(), pictureJson(d)).c_str(),
                convertsJson(o),
                jsonOrNull(!o.ok(), jsonString(o.why + limitAdvice(o.limit))).c_str());
}

void printInfoLine(const std::string &file, const Description &d) {
    const DocumentInfo &doc = d.document;
    const std::string transparency = transparencyText(d);
    std::printf("%s: %d x %d, %d %s per pixel, %s, %s, image size %u bytes%s%s%s%s%s\n", file.c_str(), doc.info.width,
                doc.info.height, doc.info.bitsPerPixel, doc.info.bitsPerPixel == 1 ? "bit" : "bits",
                pictureText(d).c_str(), compressionOf(doc), static_cast<uint32_t>(doc.info.imageSize),
                transparency.empty() ? "" : (", transparency " + transparency).c_str(),
                d.hasComposite ? "" : ", saved without a composite image", factsText(d).c_str(),
                d.conversion.empty() ? "" : ("; " + d.conversion).c_str(),
                d.packedRowsExamined ? "" : "; whether the file holds every packed row is not examined (its row-length table is longer than info "
                                          "reads without --check-rows)");
}

}  // namespace

int runInfo(const FilterLibrary &lib, const std::vector<std::string> &files, bool json, bool checkRows,
            const Limits &limits) {
    int failures = 0;
    for (const std::string &file : files) {
        // A description reads no pixel: the front matter and fltInfo only.
        DocumentPipeline pipeline(lib, file);
        OpenChoices choices;
        choices.limits = limits;
        choices.reach = checkRows ? Reach::Load : Reach::Description;
        pipeline.open(choices);
        const Opened &o = pipeline.opened();
        // A document the filter describes gets its line even where it does
        // not convert; the refusal follows, as a conversion would give it.
        const bool described = o.description.document.status == FLT_SUCCESS && o.description.document.headerRead;
        if (json) {
            printInfoJson(file, o);
        } else {
            if (described) printInfoLine(file, o.description);
            if (!o.ok()) {
                std::fflush(stdout);
                std::fprintf(stderr, "psdtool: %s: %s%s\n", file.c_str(), o.why.c_str(), limitAdvice(o.limit).c_str());
            }
        }
        failures += o.ok() ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace psdtool
